# Catalogue corpus seed: lrelease -silent tests/data/common/pellar_de.ts -qm tests/fuzz/i18n_catalogue_corpus/pellar_de.qm
tavrel_add_fuzz(i18n_catalogue_fuzz SOURCES i18n_catalogue_fuzz.cpp LIBS common
                CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/i18n_catalogue_corpus SECONDS 60)
tavrel_add_fuzz(log_spec_fuzz SOURCES log_spec_fuzz.cpp LIBS orvik
                CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/log_spec_corpus SECONDS 60)
