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
  SHD_CIRCLE = 0,     // spaced evenly around the colour circle (the viewer's)
  SHD_OKABE_ITO = 1,  // the eight colours of the Okabe-Ito set, safe for
                      // colour-blind readers, cycling for more clusters
};

// The palette of a name ("default" or "okabe-ito"), -1 for any other.
int shd_palette(const char *name);

// Like shd_rgb, with the hues of the palette.  SHD_CIRCLE is shd_rgb itself.
// A fixed palette has no angle (it is ignored) and shades each of its
// colours along the same ramp as the circle's hues, from the base at shade
// 0 to the full colour at the last shade.  Shading from black skips the
// set's black, which would have no ramp at all, so the cycle is seven long
// there.  Grey mode (colcnt <= 0) is the same grey ramp for every palette.
void shd_prgb(int palette, int colcnt, int white, int shdcnt, double angle, int i, int k,
              unsigned short rgb[3]);

// The 8-bit channel a 24-bit TrueColor display shows for a 16-bit channel
// asked of it with XAllocColor: the X server keeps the top eight bits.
unsigned char shd_channel8(unsigned short channel);
