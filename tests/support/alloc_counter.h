// Counts heap allocations made by the process, for the tests that show that
// a loop allocates nothing in its steady state.
//
//   CountAllocations counter;        // counting from here, from zero
//   ... the code under test ...
//   EXPECT_EQ(counter.count(), 0);   // stops when the counter goes away
//
// Every malloc, calloc and realloc is counted, and every operator new (the
// replacement lives in alloc_counter.cpp).  A test executable links it with
// zand_count_allocations(TARGET) in CMake, which also wraps the C
// allocator; it is not built under the sanitizers, which own the allocator.
#pragma once

// Allocations counted since counting last started.
long alloc_count();

// Counts from zero while it exists.  Counters do not nest.
class CountAllocations {
 public:
  CountAllocations();
  ~CountAllocations();
  CountAllocations(const CountAllocations &) = delete;
  CountAllocations &operator=(const CountAllocations &) = delete;
  long count() const { return alloc_count(); }
};
