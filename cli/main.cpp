#include <cstdio>

int main(int argc, char** argv) {
  std::fprintf(stderr, "usage: qv-repair-cli info FILE [--json]\n");
  return 2;
}
