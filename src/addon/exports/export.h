/*
 * Gives exported functions unmangled C names and visibility on both platforms.
 */
#pragma once

#if defined(_WIN32)
#define LUMORA_EXPORT extern "C" __declspec(dllexport)
#else
#define LUMORA_EXPORT extern "C" __attribute__((visibility("default")))
#endif
