// Build step: the built page folder becomes the C++ source of the program's AssetTable.
//   tandrel_embed_assets <page folder> <output .cpp> <function name>
#include <cstdio>
#include <fstream>

#include "asset_pack.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <page folder> <output.cpp> <function name>\n", argv[0]);
    return 2;
  }
  auto packed = tandrel::tools::pack_asset_folder(argv[1]);
  if (!packed) {
    std::fprintf(stderr, "tandrel_embed_assets: %s\n", packed.error().c_str());
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << tandrel::tools::asset_table_source(*packed, argv[3]);
  out.close();
  if (!out) {
    std::fprintf(stderr, "tandrel_embed_assets: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
