#pragma once
// The two frames and their conversions. The client and the server share one
// definition with the simulation library, so the definitions live there.

#include "sim/frames.h"
