# Common utilities core: numeric helpers, aligned blocks, pools, timers, pruning,
# text width, value formatting, notifications.
target_sources(common PRIVATE
  aligned.cpp
  combinator.cpp
  wide_arith.cpp
  notify.cpp
  scope_timing.cpp
  pruning.cpp
  spawn.cpp
  text_width.cpp
  threadpool.cpp
  value_format.cpp)
target_link_libraries(common PRIVATE Boost::thread)
