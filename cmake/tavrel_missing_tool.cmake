# Run by an entry whose tool or input was missing at configure time: fails, saying what to install.
message(FATAL_ERROR "${WHAT}")
