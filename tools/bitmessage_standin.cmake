# The Bitmessage API stand-in is a Python script that tests start themselves; the build
# only checks that it parses, so a broken stand-in fails here and not inside a suite.
add_custom_target(bitmessage_standin ALL
  COMMAND /usr/bin/python3 -c "import ast, sys; ast.parse(open(sys.argv[1]).read())"
          ${CMAKE_CURRENT_LIST_DIR}/bitmessage_standin/bitmessage_standin.py
  COMMENT "Checking the Bitmessage stand-in"
  VERBATIM)
