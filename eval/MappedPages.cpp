// Mapped blocks, with the new-handler's part in a failed mapping.
#include "eval/MappedPages.h"

#include <sys/mman.h>

#include <new>

void* mapPages(size_t bytes) {
  while (true) {
    void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages != MAP_FAILED) return pages;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void unmapPages(void* pages, size_t bytes) { munmap(pages, bytes); }
