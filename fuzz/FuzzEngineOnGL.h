// The engine started as the application starts it, with the render
// interface on an offscreen GL context (Mesa's software renderer), for the
// GL loader's fuzz target and its seed maker. Reports go nowhere: a fuzzer
// expects them by the thousand.
#pragma once

namespace PlinthFuzz
{

// Starts everything once per process; false, with the failed step on
// stderr, when a step fails. The context stays current on the calling thread.
bool StartEngineOnGL();

}  // namespace PlinthFuzz
