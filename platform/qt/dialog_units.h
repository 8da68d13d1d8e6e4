// Dialog units: template positions and sizes are given in quarters of the
// dialog font's average character width and eighths of its line height.
#pragma once

struct BaseUnits {
    int x; // average character width, pixels
    int y; // line height, pixels
};

// The base units of a font, from the width in pixels of the 52 letters
// "A".."Z" "a".."z" written together and its line height in pixels, rounded
// as the classic dialog manager rounds them.
BaseUnits base_units_of(int width_of_letters, int line_height);

// Pixels of a horizontal or vertical length in dialog units, rounded to the
// nearest pixel (halves away from zero).
int dialog_x_to_pixels(int dlu, const BaseUnits& units);
int dialog_y_to_pixels(int dlu, const BaseUnits& units);
