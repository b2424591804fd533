// The global allocation functions: an allocation that cannot be satisfied ends the process with
// "memory allocation of N bytes failed" instead of an exception nobody handles.
#include "fatal.hpp"

#include <cstdlib>
#include <new>

namespace {

void* allocate(std::size_t size) {
  // malloc(0) may return null, and operator new must return a distinct non-null pointer, so a
  // request for zero bytes takes one byte.
  if (size == 0) size = 1;
  if (void* memory = std::malloc(size)) return memory;
  fatal_allocation(size);
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
  auto align = static_cast<std::size_t>(alignment);
  // aligned_alloc needs a size that is a multiple of the alignment. For example, 10 bytes at
  // alignment 16 round up to 16.
  std::size_t rounded = (size + align - 1) / align * align;
  // A request for zero bytes rounds to 0 and so is given one alignment unit instead.
  if (rounded < size || rounded == 0) rounded = align;
  if (void* memory = std::aligned_alloc(align, rounded)) return memory;
  fatal_allocation(size);
}

}  // namespace

// Replacing the global operators sends every new expression through these functions, which end in
// fatal_allocation instead of throwing bad_alloc.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) { return allocate_aligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocate_aligned(size, alignment); }

// Memory from both malloc and aligned_alloc is released with std::free, so every delete form below
// frees the same way and ignores any size or alignment it receives.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
