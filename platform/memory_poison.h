// Telling AddressSanitizer which bytes of the stand-in PC's conventional
// memory a program may touch. The whole 1 MiB is one host allocation, so on
// its own the sanitizer sees every byte of it as valid: an engine buffer
// that overruns into the next one (they are packed paragraph by paragraph)
// would go unnoticed. The DOS arena and the program data region therefore
// poison what is not handed out (free memory, freed blocks, and a guard
// paragraph after every block), and the sanitizer reports a touch of it as
// it reports a heap overrun or a use after free.
//
// Without AddressSanitizer (release builds, MinGW) these do nothing and no
// guard paragraphs are kept.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define TARVEX_POISON_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARVEX_POISON_MEMORY 1
#endif
#endif

#if defined(TARVEX_POISON_MEMORY)
#include <sanitizer/asan_interface.h>
#endif

namespace pc {

#if defined(TARVEX_POISON_MEMORY)
constexpr bool memory_poisoning = true;
inline void poison_memory(const void* p, std::size_t length) { ASAN_POISON_MEMORY_REGION(p, length); }
inline void unpoison_memory(const void* p, std::size_t length) { ASAN_UNPOISON_MEMORY_REGION(p, length); }
#else
constexpr bool memory_poisoning = false;
inline void poison_memory(const void*, std::size_t) {}
inline void unpoison_memory(const void*, std::size_t) {}
#endif

// Paragraphs kept poisoned after each block of the DOS arena and each
// object of the program data.
constexpr unsigned guard_paragraphs = memory_poisoning ? 1 : 0;

// Poisons the bytes of a block from `used` to `allocated`, so that a buffer
// whose size is not a whole number of paragraphs is guarded to the byte.
inline void poison_block_tail(const void* block, std::size_t used, std::size_t allocated)
{
    if (used < allocated)
        poison_memory(static_cast<const unsigned char*>(block) + used, allocated - used);
}

} // namespace pc
