// Drops files on a window as a file manager does, through the X drag-and-drop protocol: enter, a position at the
// given point, the drop, then the list of file URIs handed over as the selection, and waits until the window says
// it is finished. For the smoke tests, which would otherwise open every file through the file dialog.
// Usage: drop_files WINDOW_ID X Y FILE...   (X and Y on the root window)
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Protocol version sent in the top byte of XdndEnter's second field.
constexpr long kVersion = 5;

struct Atoms {
    Atom aware, enter, position, status, drop, finished, selection, copy, uri_list;
    explicit Atoms(Display* d)
        : aware(XInternAtom(d, "XdndAware", False)),
          enter(XInternAtom(d, "XdndEnter", False)),
          position(XInternAtom(d, "XdndPosition", False)),
          status(XInternAtom(d, "XdndStatus", False)),
          drop(XInternAtom(d, "XdndDrop", False)),
          finished(XInternAtom(d, "XdndFinished", False)),
          selection(XInternAtom(d, "XdndSelection", False)),
          copy(XInternAtom(d, "XdndActionCopy", False)),
          uri_list(XInternAtom(d, "text/uri-list", False)) {}
};

// A format-32 client message carries five longs. An empty event mask makes the X server deliver it
// to the client that created `target`. The flush sends it at once instead of leaving it buffered.
void send(Display* d, Window target, Atom type, long l0, long l1, long l2, long l3, long l4) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = target;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = l0;
    ev.xclient.data.l[1] = l1;
    ev.xclient.data.l[2] = l2;
    ev.xclient.data.l[3] = l3;
    ev.xclient.data.l[4] = l4;
    XSendEvent(d, target, False, NoEventMask, &ev);
    XFlush(d);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: drop_files WINDOW_ID X Y FILE...\n");
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "drop_files: no X display\n");
        return 1;
    }
    // Base 0 accepts both decimal ids and hex ids with a 0x prefix.
    const Window target = Window(std::strtoul(argv[1], nullptr, 0));
    const long x = std::atol(argv[2]), y = std::atol(argv[3]);
    std::string uris;
    for (int i = 4; i < argc; ++i) uris += std::string("file://") + argv[i] + "\r\n";

    const Atoms a(d);
    // A 1x1 window that is never mapped. It owns XdndSelection, so the target's requests for the
    // file list come to this program.
    const Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, a.selection, source, CurrentTime);
    // XdndEnter names the source, carries version 5 shifted into the top byte, and offers
    // text/uri-list as the only type.
    send(d, target, a.enter, long(source), kVersion << 24, long(a.uri_list), None, None);
    // The point is packed as x in the high 16 bits and y in the low ones, so x=100, y=50 gives
    // 6553650; the copy action is requested.
    send(d, target, a.position, long(source), 0, (x << 16) | y, CurrentTime, long(a.copy));

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool dropped = false;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!XPending(d)) {
            struct timespec pause {
                0, 10'000'000
            };
            nanosleep(&pause, nullptr);
            continue;
        }
        XEvent ev;
        XNextEvent(d, &ev);
        // Only the first status reply leads to a drop, and bit 0 of its second field is the accept
        // flag.
        if (ev.type == ClientMessage && Atom(ev.xclient.message_type) == a.status && !dropped) {
            if (!(ev.xclient.data.l[1] & 1)) {
                std::fprintf(stderr, "drop_files: the window does not accept the files\n");
                return 1;
            }
            dropped = true;
            send(d, target, a.drop, long(source), 0, CurrentTime, 0, 0);
        } else if (ev.type == SelectionRequest) {
            const XSelectionRequestEvent& req = ev.xselectionrequest;
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = req.requestor;
            reply.xselection.selection = req.selection;
            reply.xselection.target = req.target;
            reply.xselection.time = req.time;
            reply.xselection.property = None;
            if (req.target == a.uri_list) {
                // The list is stored as 8-bit data, replacing whatever the property held.
                XChangeProperty(d, req.requestor, req.property, a.uri_list, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(uris.data()), int(uris.size()));
                reply.xselection.property = req.property;
            }
            XSendEvent(d, req.requestor, False, NoEventMask, &reply);
            XFlush(d);
        } else if (ev.type == ClientMessage && Atom(ev.xclient.message_type) == a.finished) {
            XCloseDisplay(d);
            return 0;
        }
    }
    std::fprintf(stderr, "drop_files: the window did not take the drop within 30 s\n");
    return 1;
}
