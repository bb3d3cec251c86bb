// The web view's raster, chosen before the first web process starts.
#pragma once

namespace quirel::gtk {

// WebKit rasters with Skia on the GPU whenever GL exists. Where that GL is a
// software one (Mesa's llvmpipe on a machine without a GPU), every shader is
// compiled through LLVM: the window opens later and the web process holds
// tens of MiB more than with Skia's own CPU raster, so the program asks for
// that instead, at the price of a few milliseconds more per typed frame. A
// choice already in the environment stands. Call first thing in main: it
// changes the environment, which no other thread may read meanwhile.
void prefer_cpu_raster_without_gpu();

}  // namespace quirel::gtk
