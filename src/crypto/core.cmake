# Curve and scalar arithmetic, keys, signatures, random scalars, tree hash.
target_sources(crypto PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/tree_hash.c
  ${CMAKE_CURRENT_LIST_DIR}/crypto-ops.c
  ${CMAKE_CURRENT_LIST_DIR}/curve_51.c
  ${CMAKE_CURRENT_LIST_DIR}/random_scalar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crypto.cpp)
