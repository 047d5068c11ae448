// The log category of the throw macros: wallet_throw_log_category as the throwing code's
// namespace sees it (wallet_log_category.h), unless the unit names a category of its own
// before its first include. No include guard: a build that compiles several units together
// includes it again before each unit that names none.
#ifndef WALLET_THROW_CATEGORY
#define WALLET_THROW_CATEGORY wallet_throw_log_category
#endif
