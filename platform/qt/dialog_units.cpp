#include "platform/qt/dialog_units.h"

namespace {

// value * numerator / denominator, rounded to the nearest integer with halves
// away from zero (as MulDiv does).
int scaled(int value, int numerator, int denominator) {
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : (product - half) / denominator);
}

} // namespace

BaseUnits base_units_of(int width_of_letters, int line_height) {
    return BaseUnits{(width_of_letters / 26 + 1) / 2, line_height};
}

int dialog_x_to_pixels(int dlu, const BaseUnits& units) {
    return scaled(dlu, units.x, 4);
}

int dialog_y_to_pixels(int dlu, const BaseUnits& units) {
    return scaled(dlu, units.y, 8);
}
