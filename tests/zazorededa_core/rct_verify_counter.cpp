#include "rct_verify_counter.h"

namespace rct_verify_counter {

counts& get()
{
  static counts c;
  return c;
}

void reset()
{
  counts& c = get();
  c.full = 0;
  c.full_semantics = 0;
  c.simple = 0;
  c.batch = 0;
  c.non_semantic = 0;
  std::lock_guard<std::mutex> l(c.lock);
  c.batches.clear();
  c.semantics_answer = answer::real;
  c.non_semantic_answer = answer::real;
}

} // namespace rct_verify_counter

namespace {

using rct_verify_counter::answer;

// Relaxed counters: they must not order the threads of a test, or a race between them
// would hide from the thread checker.
bool decide(answer a, bool real_result) { return a == answer::real ? real_result : a == answer::yes; }

} // namespace

// Mangled names of rct::verRct(const rctSig&, bool), rct::verRctSemanticsSimple(const
// rctSig&), rct::verRctSemanticsSimple(const std::vector<const rctSig*>&) and
// rct::verRctNonSemanticsSimple(const rctSig&).
#if TAVREL_VERIFIERS_INTERPOSED
// Shared libraries: --wrap sees only the references of the suite's own objects, so the
// suite defines the verifiers under their own names (the dynamic linker binds the
// libraries' calls to these) and finds the real ones next in the search order.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

template <typename Fn>
Fn next_definition(const char* name)
{
  void* p = dlsym(RTLD_NEXT, name);
  if (!p)
  {
    std::fprintf(stderr, "no real definition of %s\n", name);
    std::abort();
  }
  return reinterpret_cast<Fn>(p);
}

} // namespace

extern "C" {
bool __real__ZN3rct6verRctERKNS_6rctSigEb(const rct::rctSig& rv, bool semantics)
{
  static const auto real =
    next_definition<bool (*)(const rct::rctSig&, bool)>("_ZN3rct6verRctERKNS_6rctSigEb");
  return real(rv, semantics);
}
bool __real__ZN3rct21verRctSemanticsSimpleERKNS_6rctSigE(const rct::rctSig& rv)
{
  static const auto real =
    next_definition<bool (*)(const rct::rctSig&)>("_ZN3rct21verRctSemanticsSimpleERKNS_6rctSigE");
  return real(rv);
}
bool __real__ZN3rct21verRctSemanticsSimpleERKSt6vectorIPKNS_6rctSigESaIS3_EE(
  const std::vector<const rct::rctSig*>& rvv)
{
  static const auto real = next_definition<bool (*)(const std::vector<const rct::rctSig*>&)>(
    "_ZN3rct21verRctSemanticsSimpleERKSt6vectorIPKNS_6rctSigESaIS3_EE");
  return real(rvv);
}
bool __real__ZN3rct24verRctNonSemanticsSimpleERKNS_6rctSigE(const rct::rctSig& rv)
{
  static const auto real =
    next_definition<bool (*)(const rct::rctSig&)>("_ZN3rct24verRctNonSemanticsSimpleERKNS_6rctSigE");
  return real(rv);
}
}
#define TAVREL_COUNTING_VERIFIER(mangled) mangled
#else
extern "C" {
bool __real__ZN3rct6verRctERKNS_6rctSigEb(const rct::rctSig& rv, bool semantics);
bool __real__ZN3rct21verRctSemanticsSimpleERKNS_6rctSigE(const rct::rctSig& rv);
bool __real__ZN3rct21verRctSemanticsSimpleERKSt6vectorIPKNS_6rctSigESaIS3_EE(
  const std::vector<const rct::rctSig*>& rvv);
bool __real__ZN3rct24verRctNonSemanticsSimpleERKNS_6rctSigE(const rct::rctSig& rv);

}
#define TAVREL_COUNTING_VERIFIER(mangled) __wrap_##mangled
#endif

extern "C" {
bool TAVREL_COUNTING_VERIFIER(_ZN3rct6verRctERKNS_6rctSigEb)(const rct::rctSig& rv, bool semantics)
{
  auto& c = rct_verify_counter::get();
  c.full.fetch_add(1, std::memory_order_relaxed);
  if (semantics)
    c.full_semantics.fetch_add(1, std::memory_order_relaxed);
  const answer a = c.semantics_answer.load(std::memory_order_relaxed);
  return decide(a, a == answer::real && __real__ZN3rct6verRctERKNS_6rctSigEb(rv, semantics));
}

bool TAVREL_COUNTING_VERIFIER(_ZN3rct21verRctSemanticsSimpleERKNS_6rctSigE)(const rct::rctSig& rv)
{
  auto& c = rct_verify_counter::get();
  c.simple.fetch_add(1, std::memory_order_relaxed);
  const answer a = c.semantics_answer.load(std::memory_order_relaxed);
  return decide(a, a == answer::real && __real__ZN3rct21verRctSemanticsSimpleERKNS_6rctSigE(rv));
}

bool TAVREL_COUNTING_VERIFIER(_ZN3rct21verRctSemanticsSimpleERKSt6vectorIPKNS_6rctSigESaIS3_EE)(
  const std::vector<const rct::rctSig*>& rvv)
{
  auto& c = rct_verify_counter::get();
  c.batch.fetch_add(1, std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> l(c.lock);
    c.batches.push_back(rvv);
  }
  const answer a = c.semantics_answer.load(std::memory_order_relaxed);
  return decide(a, a == answer::real && __real__ZN3rct21verRctSemanticsSimpleERKSt6vectorIPKNS_6rctSigESaIS3_EE(rvv));
}

bool TAVREL_COUNTING_VERIFIER(_ZN3rct24verRctNonSemanticsSimpleERKNS_6rctSigE)(const rct::rctSig& rv)
{
  auto& c = rct_verify_counter::get();
  c.non_semantic.fetch_add(1, std::memory_order_relaxed);
  const answer a = c.non_semantic_answer.load(std::memory_order_relaxed);
  return decide(a, a == answer::real && __real__ZN3rct24verRctNonSemanticsSimpleERKNS_6rctSigE(rv));
}
}
