#include "common/aligned.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::uint64_t tag_live = 0xaa0817161500ff81ull;
constexpr std::uint64_t tag_freed = 0xaa0817161500ff82ull;
constexpr std::size_t header_size = 32;

// The four words just before every block.
struct header
{
  std::uint64_t tag;
  std::uint64_t area;
  std::uint64_t size;
  std::uint64_t alignment;
};
static_assert(sizeof(header) == header_size, "header layout");

header* header_of(void* block)
{
  return reinterpret_cast<header*>(static_cast<unsigned char*>(block) - header_size);
}

[[noreturn]] void die(const char* message)
{
  // No exit handlers, no stdio: the heap may be corrupt.
  const ssize_t ignored = ::write(2, message, std::strlen(message));
  (void)ignored;
  _exit(1);
}

void check_live(const header* h)
{
  if (h->tag == tag_freed)
    die("Double free detected\n");
  if (h->tag != tag_live)
    die("Freeing unallocated memory\n");
}

bool valid_alignment(std::size_t alignment)
{
  return alignment != 0 && (alignment & (alignment - 1)) == 0;
}

bool size_fits(std::size_t size, std::size_t alignment)
{
  return size + alignment >= size && size + alignment <= SIZE_MAX - header_size;
}

void* place(void* area, std::size_t size, std::size_t alignment)
{
  const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(area);
  const std::uintptr_t block = (base + alignment + header_size - 1) & ~(std::uintptr_t(alignment) - 1);
  header* h = reinterpret_cast<header*>(block - header_size);
  h->tag = tag_live;
  h->area = base;
  h->size = size;
  h->alignment = alignment;
  return reinterpret_cast<void*>(block);
}

} // namespace

extern "C" void* aligned_malloc(size_t size, size_t alignment)
{
  if (!valid_alignment(alignment) || !size_fits(size, alignment))
    return nullptr;
  void* area = std::malloc(size + alignment + header_size);
  if (!area)
    return nullptr;
  return place(area, size, alignment);
}

extern "C" void aligned_free(void* block)
{
  if (!block)
    return;
  header* h = header_of(block);
  check_live(h);
  h->tag = tag_freed;
  std::free(reinterpret_cast<void*>(h->area));
}

extern "C" void* aligned_realloc(void* block, size_t size, size_t alignment)
{
  if (!block)
    return aligned_malloc(size, alignment);
  if (size == 0)
  {
    aligned_free(block);
    return nullptr;
  }
  if (!valid_alignment(alignment))
    return nullptr;
  header* h = header_of(block);
  check_live(h);
  if (h->alignment != alignment)
    return nullptr;
  if (size <= h->size)
    return block;
  if (!size_fits(size, alignment))
    return nullptr;
  void* area = std::malloc(size + alignment + header_size);
  if (!area)
    return nullptr;
  void* fresh = place(area, size, alignment);
  std::memcpy(fresh, block, h->size);
  h->tag = tag_freed;
  std::free(reinterpret_cast<void*>(h->area));
  return fresh;
}
