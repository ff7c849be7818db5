// Composes the tune and writes it as an S3M module, byte for byte the same on
// every run.
//
//   make-module OUT.s3m
#include <cstdio>
#include <exception>
#include <fstream>

#include "s3m_file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-module OUT.s3m\n");
    return 2;
  }
  try {
    const auto bytes = module::MakeModule();
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      std::fprintf(stderr, "make-module: cannot write %s\n", argv[1]);
      return 1;
    }
    std::printf("wrote %s: %zu bytes, %zu bytes of pattern space unused\n", argv[1], bytes.size(),
                module::PatternSlack());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make-module: %s\n", e.what());
    return 1;
  }
  return 0;
}
