// KORVEL_API marks the classes and functions of the public interface. The library
// is built with hidden visibility, so these are the only symbols a shared build
// exports; everything else stays inside the library.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define KORVEL_API __attribute__((visibility("default")))
#else
#define KORVEL_API
#endif
