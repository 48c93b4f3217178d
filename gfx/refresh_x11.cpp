/*
 * Reads the refresh rate of the mode a screen is showing, through the RandR extension, on a
 * display connection opened and closed for each call, with 0 standing for no answer.
 * read_refresh_rate opens the display and hands its root window to screen_refresh. screen_refresh
 * tries the primary output first, then any output, stops at the first nonzero rate, and frees each
 * RandR record it fetched.
 */
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include "gfx/refresh.h"

namespace {

// The current mode of the output the screen calls primary, else of the
// first output that shows anything.
double screen_refresh(Display* display, Window root) {
    int event_base = 0;
    int error_base = 0;
    if (!XRRQueryExtension(display, &event_base, &error_base)) {
        return 0;
    }
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    if (resources == nullptr) {
        return 0;
    }
    const RROutput primary = XRRGetOutputPrimary(display, root);
    double rate = 0;
    // Pass 0 takes only the primary output, and with no primary it matches nothing. Pass 1 takes
    // every output, the primary again included. Both passes stop once a rate is found.
    for (int pass = 0; pass < 2 && rate == 0; ++pass) {
        for (int o = 0; o < resources->noutput && rate == 0; ++o) {
            if (pass == 0 && resources->outputs[o] != primary) {
                continue;
            }
            XRROutputInfo* output = XRRGetOutputInfo(display, resources, resources->outputs[o]);
            if (output == nullptr) {
                continue;
            }
            // An output with no CRTC shows nothing, so it yields no rate.
            XRRCrtcInfo* crtc =
                output->crtc != 0 ? XRRGetCrtcInfo(display, resources, output->crtc) : nullptr;
            // Finds the CRTC's current mode id among the screen's modes.
            for (int m = 0; crtc != nullptr && m < resources->nmode; ++m) {
                const XRRModeInfo& mode = resources->modes[m];
                if (mode.id == crtc->mode) {
                    rate = mode_refresh_hz(mode.dotClock, mode.hTotal, mode.vTotal,
                                           (mode.modeFlags & RR_Interlace) != 0,
                                           (mode.modeFlags & RR_DoubleScan) != 0);
                }
            }
            if (crtc != nullptr) {
                XRRFreeCrtcInfo(crtc);
            }
            XRRFreeOutputInfo(output);
        }
    }
    XRRFreeScreenResources(resources);
    return rate;
}

}  // namespace

double read_refresh_rate() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return 0;
    }
    const double rate = screen_refresh(display, DefaultRootWindow(display));
    XCloseDisplay(display);
    return rate;
}
