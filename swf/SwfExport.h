#pragma once

// Marks what libternboxswf.so shows to the libraries that load it; everything else in it stays
// hidden, as in every library of the tree.
#define SWF_API __attribute__((visibility("default")))
