// The preparation stage's driver: the image to the 1-bit bitmap, step by step.
#include "rastlin_prepare.h"

namespace rastlin {

prepfault makepicture(picture& p, std::uint32_t, std::uint32_t) {
    p = {};
    return prepfault::noimage;
}
prepfault addrows(picture&, std::uint32_t, std::uint32_t, const std::uint8_t*, std::size_t, pixelform) {
    return prepfault::noimage;
}
frombitmap picturefrombitmap(picture&, source&) {
    return {};
}
prepfault readoption(preparation&, std::string_view, std::string_view, std::int16_t) {
    return prepfault::badoption;
}
std::vector<std::string> optionsof(const preparation&, int) {
    return {};
}
int autolevel(const picture&, bool) {
    return 127;
}
bool lightontransparent(const picture&, int) {
    return false;
}
prepfault prepare(const picture&, const preparation&, const settings&, prepared& out) {
    out = {};
    return prepfault::noimage;
}
pixelsize drawsize(double, double, std::int16_t) {
    return {1, 1};
}
prepfault fitstart(fitting& f, const picture&, const preparation&, const settings&) {
    f = {};
    f.done = true;
    return prepfault::none;
}
prepfault fitnext(fitting& f, const picture&, const preparation&) {
    f.done = true;
    return prepfault::none;
}
prepfault prepareat(const picture&, const picture&, const fitting&, const preparation&,
                    const settings&, prepared& out) {
    out = {};
    return prepfault::noimage;
}
void extent::take(const run*, std::size_t, const placement&) {}
extent::box extent::of(std::int64_t) const {
    return {};
}

} // namespace rastlin
