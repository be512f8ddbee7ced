// The colours of a shade table, computed without a display: hues spaced
// around a colour circle (or taken from a fixed palette), or one grey ramp,
// each shaded from black or from white in up to 256 steps.  xshades
// allocates exactly these colours in an X colormap; the pictures of
// picture/ (and so the command-line tools) use them directly.
#pragma once

// The shade count actually used for a requested one: capped at 256, at least 1.
int shd_count(int shdcnt);
// The hue angle in degrees brought into 0 <= angle < 360.
double shd_angle(double angle);

// The 16-bit channels (rgb[0] red, rgb[1] green, rgb[2] blue) of colour i,
// shade k in a table of colcnt hues (<= 0: grey), shdcnt shades (as
// requested; it is limited like shd_create does) and the given hue angle.
// This is exactly the colour shd_create asks the X server for.
void shd_rgb(int colcnt, int white, int shdcnt, double angle, int i, int k, unsigned short rgb[3]);

// Where the hues of the clusters come from.
enum SHDPALETTE {
  SHD_CIRCLE = 0,      // spaced evenly around the colour circle (the viewer's)
  SHD_OKABE_ITO = 1,   // the eight colours of the Okabe-Ito set
  SHD_KRZYWINSKI = 2,  // the fifteen colours of Krzywinski's set for colour blindness
};
constexpr int SHD_PALETTES = 3;

// The palette of a name ("default", "okabe-ito", "krzywinski"), -1 for any
// other; and the name of a palette (null for none).
int shd_palette(const char *name);
const char *shd_palette_name(int palette);
// All the names for a message: "default, okabe-ito or krzywinski".
const char *shd_palette_names();

// Like shd_rgb, with the hues of the palette.  SHD_CIRCLE is shd_rgb itself.
// A fixed palette has no angle (it is ignored) and shades each of its
// colours along the same ramp as the circle's hues, from the base at shade
// 0 to the full colour (shd_pfull) at the last shade.  Grey mode
// (colcnt <= 0) is the same grey ramp for every palette.  i >= 0.
void shd_prgb(int palette, int colcnt, int white, int shdcnt, double angle, int i, int k,
              unsigned short rgb[3]);

// The full colour of cluster i >= 0 of a fixed palette, each component in
// [0, 1].  The clusters take the palette's colours in its order.  Black,
// the last colour of both sets, has no ramp from black: shading from black
// leaves it out.  Beyond the colours taken so, the clusters take the
// palette's colours again, black left out, in rounds: round r = 1, 2, ...
// moves every component the fraction 1 - 2^-r of its way to black when the
// shades run from white, to white when they run from black, so a repeated
// colour is darker (lighter) than its first use and never equal to another
// cluster's.  So Okabe-Ito gives 8 clusters (7 from black) their own set
// colour and clusters 8 .. 14 (7 .. 13) the darker (lighter) ones.
void shd_pfull(int palette, int white, int i, double comp[3]);

// The 8-bit channel a 24-bit TrueColor display shows for a 16-bit channel
// asked of it with XAllocColor: the X server keeps the top eight bits.
unsigned char shd_channel8(unsigned short channel);
