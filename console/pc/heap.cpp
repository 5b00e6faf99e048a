// The emulated PC's heap: a budget of bytes, of which the free part counts
// as one block.
#include <cstddef>
#include <cstdlib>

#include "console/pc/console_backend.h"
#include "console/public/pc_console.h"

namespace {

// Every heap block carries this header so that all blocks can be given back
// when the PC is powered on afresh (tests) and a release can be checked. Its
// size keeps the block after it aligned for any record.
struct alignas(std::max_align_t) HeapBlockHeader {
  HeapBlockHeader* Prev;
  HeapBlockHeader* Next;
  std::size_t Size;
};

struct HeapStateRec {
  HeapBlockHeader* First = nullptr;
};
HeapStateRec Heap;

}  // namespace

void Heap_Reset() {
  while (Heap.First) {
    HeapBlockHeader* block = Heap.First;
    Heap.First = block->Next;
    std::free(block);
  }
}

std::size_t Heap_Max_Available() {
  return Pc.HeapBudget > Pc.HeapInUse ? Pc.HeapBudget - Pc.HeapInUse : 0;
}

void* Heap_Allocate(std::size_t size) {
  if (size > Heap_Max_Available()) return nullptr;
  auto* block = static_cast<HeapBlockHeader*>(std::calloc(1, sizeof(HeapBlockHeader) + size));
  if (!block) return nullptr;
  block->Prev = nullptr;
  block->Next = Heap.First;
  block->Size = size;
  if (Heap.First) Heap.First->Prev = block;
  Heap.First = block;
  Pc.HeapInUse += size;
  return block + 1;
}

namespace {
// The live block that `memory` is the start of, found among the blocks given
// out rather than read from in front of it, so that a pointer the heap never
// gave, or gave and took back, is never read nor freed.
HeapBlockHeader* Live_Block(const void* memory) {
  for (HeapBlockHeader* block = Heap.First; block; block = block->Next) {
    if (block + 1 == memory) return block;
  }
  return nullptr;
}
}  // namespace

// Releases a block; the size recorded at allocation is what goes back, and a
// pointer that is not a live block is ignored rather than freed.
void Heap_Release(void* memory, std::size_t) {
  HeapBlockHeader* block = Live_Block(memory);
  if (block == nullptr) return;
  if (block->Prev) block->Prev->Next = block->Next;
  if (block->Next) block->Next->Prev = block->Prev;
  if (Heap.First == block) Heap.First = block->Next;
  Pc.HeapInUse -= block->Size;
  std::free(block);
}

std::size_t Heap_Bytes_In_Use() { return Pc.HeapInUse; }
void Heap_Set_Budget(std::size_t bytes) { Pc.HeapBudget = bytes; }
