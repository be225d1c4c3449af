// Per-thread scratch memory for the records one camera sample needs: the
// two contexts of every evaluate call and the scratch shading records of
// the stages, pushed and popped like a stack as the calls nest.
//
// Render preparation makes one block per render thread (with spares) for
// the whole module; a thread claims its block the first time it pushes in
// a frame and from then on is the only one to touch it, so no push or pop
// takes a lock or reaches the heap. A push that does not fit, or a thread
// that finds no block left, gets null: callers treat that exactly as a
// failed allocation.
#pragma once

#include <cstddef>

// Makes the blocks for `threads` render threads unless they exist already.
// False when memory ran out (every push then fails).
bool shade_arena_prepare(int threads);

// Frees the blocks; every thread claims afresh after the next preparation.
void shade_arena_release_all();

// Before a frame, while no evaluate runs: every block is free to claim
// again (a host may shade each frame on new threads).
void shade_arena_new_frame();

// `bytes` (rounded up to 64) from the calling thread's block, not zeroed;
// null when the block is full or there is none.
void *shade_arena_push(size_t bytes);

// The same, zero-filled.
void *shade_arena_push_zeroed(size_t bytes);

// Pops `p` and everything pushed after it. Null, or a pointer that is not
// from this thread's block, is ignored.
void shade_arena_pop(void *p);

// Brackets one evaluate call. The outermost call of a thread (a camera
// sample, or any other ray the host shades first-hand) starts from an empty
// block; leaving pops whatever the call pushed, so a stage that returns
// early without popping leaks nothing past its call.
size_t shade_arena_enter();
void shade_arena_leave(size_t mark);

// Bytes in use on the calling thread (for tests).
size_t shade_arena_used();
