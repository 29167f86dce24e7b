/*
 * Tests the QR code SVG output by reading the markup back into a grid of modules and checking it
 * against the QR layout rules. read_back checks the fixed SVG head, the single background
 * rectangle and the single dark path. It splits the path into squares with read_squares, takes the
 * module size from the first square, and maps each square into a DrawnCode grid with the quiet
 * zone removed. finder_at checks the corner finder patterns on that grid. The tests check module
 * count, scale and image size over several data lengths, the too-long error, and, on POSIX, a
 * render-and-decode round trip through external tools.
 */
#include "tandrel/qr_code.hpp"

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tandrel/page_contract.hpp"
#include "tandrel/product.hpp"
#include "test_support.hpp"

namespace tandrel {
namespace {

// What the SVG draws, read back from its markup.
struct DrawnCode {
  int size = 0;    // image width and height in pixels
  int scale = 0;   // pixels per module
  int modules = 0; // modules per side of the symbol, quiet zone excluded
  std::vector<std::vector<bool>> dark;  // [y][x] over the symbol
};

// Reads "M<x> <y>h<s>v<s>h-<s>z" squares one after the other; false at the first other text.
bool read_squares(std::string_view data, std::vector<std::array<int, 5>>& squares) {
  const char* p = data.data();
  const char* const end = p + data.size();
  auto expect = [&](std::string_view word) {
    // p only moves forward past matched words or parsed digits, so end - p is never negative and
    // the cast keeps the length comparison exact.
    if (static_cast<std::size_t>(end - p) < word.size() || std::string_view(p, word.size()) != word) return false;
    p += word.size();
    return true;
  };
  auto number = [&](int& out) {
    const auto [next, error] = std::from_chars(p, end, out);
    if (error != std::errc() || next == p) return false;
    p = next;
    return true;
  };
  // An empty path returns true with no squares; read_back then reports it through a module size of
  // zero.
  while (p != end) {
    std::array<int, 5> sq{};
    // The fields go into sq as x, y, rightward width, downward height and leftward return. expect
    // consumes the minus of "h-", so sq[4] holds a positive length: "M16 16h4v4h-4z" gives
    // {16,16,4,4,4}.
    if (!(expect("M") && number(sq[0]) && expect(" ") && number(sq[1]) && expect("h") && number(sq[2]) &&
          expect("v") && number(sq[3]) && expect("h-") && number(sq[4]) && expect("z"))) {
      return false;
    }
    squares.push_back(sq);
  }
  return true;
}

DrawnCode read_back(const std::string& svg) {
  DrawnCode code;
  std::smatch m;
  const auto rect_at = svg.find("<rect");
  const auto path_at = svg.find("<path");
  const std::string tail = "\"/></svg>";
  // Checking the exact ending here is what allows the path data to be taken later as everything
  // between the path head and this tail.
  if (rect_at == std::string::npos || path_at == std::string::npos || !svg.ends_with(tail)) {
    ADD_FAILURE() << "no background rectangle, path or end: " << svg.substr(0, 200);
    return code;
  }
  const std::string head = svg.substr(0, rect_at);
  const std::regex head_form(
      R"re(<\?xml version="1\.0" standalone="yes"\?><svg xmlns="http://www\.w3\.org/2000/svg" version="1\.1" width="(\d+)" height="(\d+)" viewBox="0 0 (\d+) (\d+)" shape-rendering="crispEdges">)re");
  // The head must match as a whole; the four captured numbers are width, height and both viewBox
  // sides, and the checks below require all four to be equal.
  if (!std::regex_match(head, m, head_form)) {
    ADD_FAILURE() << "unexpected SVG head: " << head;
    return code;
  }
  code.size = std::stoi(m[1]);
  EXPECT_EQ(m[2], m[1]);
  EXPECT_EQ(m[3], m[1]);
  EXPECT_EQ(m[4], m[1]);
  const std::string size = m[1];
  // Exactly one background rectangle over the whole image, then exactly one dark path.
  EXPECT_EQ(svg.substr(rect_at, path_at - rect_at),
            "<rect x=\"0\" y=\"0\" width=\"" + size + "\" height=\"" + size + "\" fill=\"#fffdf8\"/>");
  const std::string path_head = "<path fill=\"#1c1917\" d=\"";
  EXPECT_EQ(svg.compare(path_at, path_head.size(), path_head), 0) << svg.substr(path_at, 40);
  const auto data_at = path_at + path_head.size();
  const std::string_view data(svg.data() + data_at, svg.size() - tail.size() - data_at);

  std::vector<std::array<int, 5>> squares;
  EXPECT_TRUE(read_squares(data, squares)) << "the path holds nothing but squares";
  for (const auto& sq : squares) {
    // The first square's width fixes the module size, and every square must use it for all three
    // of its lengths.
    if (code.scale == 0) code.scale = sq[2];
    EXPECT_TRUE(sq[2] == code.scale && sq[3] == code.scale && sq[4] == code.scale) << "every module is one square";
  }
  // A scale of zero means the path held no squares, and this check also prevents the divisions
  // below from dividing by zero.
  if (code.scale == 0 || code.size % code.scale != 0) {
    ADD_FAILURE() << "image size " << code.size << " is no multiple of the module size " << code.scale;
    return code;
  }
  // For the product URL, 148 pixels at 4 pixels per module gives 37 modules per side, which must
  // leave the 29 symbol modules the test expects after both quiet-zone margins.
  code.modules = code.size / code.scale - 2 * QR_QUIET_ZONE;
  code.dark.assign(static_cast<std::size_t>(code.modules), std::vector<bool>(static_cast<std::size_t>(code.modules)));
  std::pair<int, int> previous{-1, -1};
  for (const auto& sq : squares) {
    EXPECT_EQ(sq[0] % code.scale, 0);
    EXPECT_EQ(sq[1] % code.scale, 0);
    const int x = sq[0] / code.scale - QR_QUIET_ZONE;
    const int y = sq[1] / code.scale - QR_QUIET_ZONE;
    if (x < 0 || y < 0 || x >= code.modules || y >= code.modules) {
      ADD_FAILURE() << "a dark module in the quiet zone at " << sq[0] << "," << sq[1];
      continue;
    }
    // Pairs compare by row first and then by column, and the comparison is strict, so squares out
    // of order and repeated squares both fail.
    EXPECT_LT(previous, std::make_pair(y, x)) << "squares go row by row, left to right";
    previous = {y, x};
    code.dark[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = true;
  }
  return code;
}

// A finder pattern: a dark 7×7 ring, a light ring, a dark 3×3 centre.
bool finder_at(const DrawnCode& code, int left, int top) {
  // No bounds check is made: the caller must pass a corner whose 7×7 window lies inside the grid.
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 7; ++x) {
      const bool ring = x == 0 || y == 0 || x == 6 || y == 6;
      const bool centre = x >= 2 && x <= 4 && y >= 2 && y <= 4;
      if (code.dark[static_cast<std::size_t>(top + y)][static_cast<std::size_t>(left + x)] != (ring || centre)) {
        return false;
      }
    }
  }
  return true;
}

std::string url_of_length(std::size_t length) {
  std::string url = "https://";
  // resize pads the scheme with 'q' up to the exact byte length; a length below 8 would cut the
  // scheme short, and the tests use 9 or more.
  url.resize(length, 'q');
  return url;
}

TEST(QrCodeTest, ProductUrlIsAVersion3SymbolOf148Pixels) {
  // 31 bytes falls in the 27 to 42 byte range of version 3, which gives 17 + 4·3 = 29 modules.
  EXPECT_EQ(PRODUCT_URL.size(), 31u);
  EXPECT_TRUE(PRODUCT_URL.starts_with("https://"));
  const auto svg = product_qr_svg();
  ASSERT_TRUE(svg) << format_core_error(svg.error());
  const auto code = read_back(*svg);
  EXPECT_EQ(code.modules, 29);
  EXPECT_EQ(code.scale, 4);
  EXPECT_EQ(code.size, 148);
  // A second call must return the same markup, so the output is deterministic.
  EXPECT_EQ(product_qr_svg().value_or(""), *svg) << "drawn the same every time";
}

TEST(QrCodeTest, SmallestVersionAndSizeRulesForSeveralLengths) {
  // Byte-mode capacities at level M: version 1 holds 14 bytes, 2: 26, 3: 42, 4: 62, 40: 2331.
  const std::pair<std::size_t, int> cases[] = {{9, 1},  {14, 1}, {15, 2},  {26, 2},   {27, 3},
                                               {42, 3}, {43, 4}, {62, 4},  {63, 5},   {2331, 40}};
  // Each version is tested at its capacity and one byte past it, so both sides of every boundary
  // are covered.
  for (const auto& [length, version] : cases) {
    SCOPED_TRACE("length " + std::to_string(length));
    const auto svg = qr_svg(url_of_length(length));
    ASSERT_TRUE(svg) << format_core_error(svg.error());
    const auto code = read_back(*svg);
    ASSERT_EQ(code.modules, 17 + 4 * version);
    const int side = code.modules + 2 * QR_QUIET_ZONE;
    // The scale is the smallest whole number of pixels per module that reaches 140 pixels. With a
    // side of 37 modules, (140 + 36) / 37 = 4, which gives 148 pixels.
    EXPECT_EQ(code.scale, std::max(1, (140 + side - 1) / side));
    EXPECT_EQ(code.size, code.scale * side);
    EXPECT_GE(code.size, 140);
    EXPECT_TRUE(finder_at(code, 0, 0));
    EXPECT_TRUE(finder_at(code, code.modules - 7, 0));
    EXPECT_TRUE(finder_at(code, 0, code.modules - 7));
    // The bottom-right corner has no finder pattern, so a symbol drawn flipped or mirrored would
    // fail here.
    EXPECT_FALSE(finder_at(code, code.modules - 7, code.modules - 7));
  }
}

TEST(QrCodeTest, DataTooLongForVersion40IsAMessageError) {
  // 2332 bytes is one byte over the version 40 capacity.
  const auto svg = qr_svg(url_of_length(2332));
  ASSERT_FALSE(svg);
  EXPECT_TRUE(svg.error().is<error_kind::Message>());
  EXPECT_EQ(to_command_error(svg.error()), (CommandError{"generic", "qrcode: data too long"}));
}

// What a shell command prints, or nullopt when it fails.
std::optional<std::string> run(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  // pclose returns nonzero when the command exits with an error, including when the shell cannot
  // find it, so a missing tool gives nullopt.
  if (::pclose(pipe) != 0) return std::nullopt;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(QrCodeTest, ARenderedCodeDecodesToItsData) {
  TANDREL_POSIX_ONLY("Debian's rsvg-convert and zbarimg, run through the shell");
  testing::TempDir dir;
  for (const std::string& data : {std::string(PRODUCT_URL), url_of_length(14), url_of_length(100)}) {
    SCOPED_TRACE(data);
    const auto svg = qr_svg(data);
    ASSERT_TRUE(svg);
    testing::write_file(dir / "code.svg", *svg);
    const auto svg_path = (dir / "code.svg").string();
    const auto png_path = (dir / "code.png").string();
    // -z 3 enlarges the image three times before zbarimg reads it.
    ASSERT_TRUE(run("rsvg-convert -z 3 -o '" + png_path + "' '" + svg_path + "' 2>/dev/null"))
        << "rsvg-convert (librsvg2-bin) failed or is missing";
    // --raw prints only the decoded data; run strips the trailing newline, so the result compares
    // directly with the input text.
    EXPECT_EQ(run("zbarimg --quiet --raw '" + png_path + "' 2>/dev/null"), data) << "zbarimg (zbar-tools) disagrees";
  }
}

}  // namespace
}  // namespace tandrel
