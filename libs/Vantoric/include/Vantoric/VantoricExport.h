// Visibility of libVantoric's exported interface; everything else stays hidden.
#pragma once

#define VANTORIC_EXPORT __attribute__((visibility("default")))
