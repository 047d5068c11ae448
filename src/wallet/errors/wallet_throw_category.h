// The log category of the throw macros, unless the unit names its own before including the
// wallet errors. No include guard: a build that compiles several units together includes it
// again before each unit that names none.
#ifndef WALLET_THROW_CATEGORY
#define WALLET_THROW_CATEGORY "wallet.vivero2"
#endif
