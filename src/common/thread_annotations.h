// The lock annotations and checked mutexes live in orvik, the lowest layer, so that its
// own units can use them; the tree's includers keep this name.
#pragma once

#include "orvik/thread_annotations.h"
