#pragma once

// Resources compiled into a static library are dropped by the linker unless something refers to them.
void initCorvaneResources();
