// Legend layout and drawing.  Everything is placed from a few spacing
// constants in pixels; the strip starts right after the map's last column.
#include "picture/legend.h"

#include <algorithm>
#include <new>

#include "picture/font.h"
#include "util/numconv.h"

namespace {

constexpr int kMargin = 8;      // around the strip's contents
constexpr int kRampW = 64;      // bar of a ramp, inside its 1-pixel frame
constexpr int kRampH = FNT_HEIGHT;
constexpr int kRampStep = kRampH + 4;  // from one ramp to the next: frame and gap
constexpr int kLabelGap = 4;    // between a label and its ramp's frame
constexpr int kColumnGap = 12;  // between columns of ramps
constexpr int kMinPerColumn = 10;
constexpr size_t kMaxChars = 48;  // of a line with a name in it

// A label and a name, the name cut at its start (behind "...") when the
// line would be longer than kMaxChars.
std::string named(std::string_view label, std::string_view name) {
  size_t room = kMaxChars - label.size();
  if (name.size() <= room) return std::string(label) + std::string(name);
  return std::string(label) + "..." + std::string(name.substr(name.size() - (room - 3)));
}

std::string interval(double lo, double hi) { return "  [" + lgd_number(lo) + ", " + lgd_number(hi) + "]"; }

void text_lines(const LGDINFO *in, std::vector<std::string> *lines) {
  std::string nb = in->neighbours > 0 ? std::to_string(in->neighbours) : "all";
  *lines = {
      named("cluster set: ", in->model),
      named("data: ", in->data),
      "c = " + std::to_string(in->clusters) + ", n = " + std::to_string(in->objects),
      "membership exponent " + lgd_number(in->msexp),
      "membership offset " + lgd_number(in->msoff),
      "transformation exponent " + lgd_number(in->trexp),
      "neighbours " + nb + (in->normalized ? ", normalized" : ""),
      "",
      named("horizontal: ", in->hname),
      interval(in->hmin, in->hmax),
      named("vertical: ", in->vname),
      interval(in->vmin, in->vmax),
      "",
      "dominance: weak to clear",
  };
}

void frame(IMAGE *img, const LGDBOX &b, IMGRGB c) {
  img_rect(img, {b.x - 1, b.y - 1, b.w + 2, 1}, c);
  img_rect(img, {b.x - 1, b.y + b.h, b.w + 2, 1}, c);
  img_rect(img, {b.x - 1, b.y, 1, b.h}, c);
  img_rect(img, {b.x + b.w, b.y, 1, b.h}, c);
}

}  // namespace

int lgd_ramp_shade(int j, int width, int shades) { return width > 1 ? j * (shades - 1) / (width - 1) : shades - 1; }

std::string lgd_number(double v) {
  char buf[32];
  num_snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

int lgd_layout(LGDLAYOUT *lay, const LGDINFO *info, int map_w, int map_h) {
  try {
    *lay = LGDLAYOUT{};
    text_lines(info, &lay->lines);
    int x0 = map_w + kMargin, y = kMargin, content = 0;
    for (const std::string &l : lay->lines) {
      lay->text.push_back({x0, y, fnt_width(l), FNT_HEIGHT});
      content = std::max(content, fnt_width(l));
      y += FNT_LINE;
    }
    bool grey = !info->shades || info->shades->colcnt <= 0;
    int nramps = grey ? 1 : std::max(info->clusters, 1);
    int label_w = 0;
    for (int i = 0; i < nramps; i++) {
      lay->names.push_back(grey ? "all" : std::to_string(i));
      label_w = std::max(label_w, fnt_width(lay->names.back()));
    }
    // The ramps' frames start one pixel above their bars.
    int top = y + 1;
    int per = (map_h - kMargin - top) / kRampStep;
    per = std::min(std::max(per, std::min(nramps, kMinPerColumn)), nramps);
    int cols = (nramps + per - 1) / per;
    int col_w = label_w + kLabelGap + kRampW + 2;
    for (int i = 0; i < nramps; i++) {
      int cx = x0 + (i / per) * (col_w + kColumnGap), cy = top + (i % per) * kRampStep;
      lay->labels.push_back({cx + label_w - fnt_width(lay->names[i]), cy, fnt_width(lay->names[i]), FNT_HEIGHT});
      lay->ramps.push_back({cx + label_w + kLabelGap + 1, cy, kRampW, kRampH});
    }
    content = std::max(content, cols * col_w + (cols - 1) * kColumnGap);
    int bottom = top + per * kRampStep - (kRampStep - kRampH) + 1;  // below the last frame
    lay->width = map_w + content + 2 * kMargin;
    lay->height = std::max(map_h, bottom + kMargin);
    lay->strip = {map_w, 0, lay->width - map_w, lay->height};
  } catch (const std::bad_alloc &) {
    return -1;
  }
  return 0;
}

int lgd_compose(IMAGE *out, const IMAGE *map, const LGDINFO *info) {
  LGDLAYOUT lay;
  if (lgd_layout(&lay, info, map->width, map->height) < 0) return -1;
  if (img_init(out, lay.width, lay.height, IMG_WHITE) < 0) return -1;
  img_paste(out, 0, 0, map);
  for (size_t i = 0; i < lay.lines.size(); i++) fnt_text(out, lay.text[i].x, lay.text[i].y, lay.lines[i], IMG_BLACK);
  for (size_t i = 0; i < lay.ramps.size(); i++) {
    const LGDBOX &b = lay.ramps[i];
    fnt_text(out, lay.labels[i].x, lay.labels[i].y, lay.names[i], IMG_BLACK);
    frame(out, b, IMG_BLACK);
    if (!info->shades) continue;
    // The first column is the weakest shade, the last the clearest.
    int s = info->shades->shdcnt;
    for (int j = 0; j < b.w; j++)
      img_rect(out, {b.x + j, b.y, 1, b.h}, img_shade(info->shades, {static_cast<int>(i), lgd_ramp_shade(j, b.w, s)}));
  }
  return 0;
}
