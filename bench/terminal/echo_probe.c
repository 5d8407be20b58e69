// Key-to-screen probe for one X window: sends a key through XTest (as xdotool
// does) and polls the window's pixels on the screen until they change, so the
// figure is the same thing for every terminal measured, whatever draws it.
//
// Driven by lines on standard input, one answer line each on standard output:
//   calibrate MS     watch the idle window for MS ms; pixels that change by
//                    themselves (a blinking cursor) are left out of what follows
//   key KEYSYM MS    press and release the key; answers the microseconds from
//                    the press to the first poll that saw a pixel outside the
//                    calibration's mask differ, or "timeout" after MS ms
//   focus            give the window the keyboard (there is no window manager)
//   quit
//
//   echo_probe WINDOW-ID

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

static double now_us(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

static Display* display;
static Window root;
static XImage* image;
static XShmSegmentInfo shm;
static int left, top, width, height;
static uint32_t* reference;
static uint8_t* mask;

// The window's area of the screen, as shown (children and all).
static void grab(void) { XShmGetImage(display, root, image, left, top, AllPlanes); }

static uint32_t pixel(int i) { return ((uint32_t*)image->data)[i] & 0xffffff; }

static void calibrate(int ms) {
    grab();
    for (int i = 0; i < width * height; i++) reference[i] = pixel(i);
    memset(mask, 0, (size_t)width * height);
    for (double end = now_us() + ms * 1e3; now_us() < end;) {
        grab();
        for (int i = 0; i < width * height; i++)
            if (pixel(i) != reference[i]) mask[i] = 1;
        usleep(1000);
    }
}

static int changed(void) {
    for (int i = 0; i < width * height; i++)
        if (!mask[i] && pixel(i) != reference[i]) return 1;
    return 0;
}

static void key(const char* name, int timeout_ms) {
    KeySym sym = XStringToKeysym(name);
    KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
    if (!code) {
        printf("error unknown key %s\n", name);
        return;
    }
    double pressed = now_us();
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XFlush(display);
    for (double end = pressed + timeout_ms * 1e3; now_us() < end;) {
        grab();
        if (changed()) {
            printf("%.0f\n", now_us() - pressed);
            return;
        }
        // A breath between polls: the X server that draws the window is the
        // same one that answers them.
        usleep(200);
    }
    printf("timeout\n");
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: echo_probe WINDOW-ID\n");
        return 2;
    }
    display = XOpenDisplay(NULL);
    if (!display || !XShmQueryExtension(display)) {
        fprintf(stderr, "echo_probe: no display with MIT-SHM\n");
        return 1;
    }
    root = DefaultRootWindow(display);
    Window window = (Window)strtoul(argv[1], NULL, 0), child;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return 1;
    XTranslateCoordinates(display, window, root, 0, 0, &left, &top, &child);
    width = attributes.width;
    height = attributes.height;
    image = XShmCreateImage(display, DefaultVisual(display, DefaultScreen(display)),
                            DefaultDepth(display, DefaultScreen(display)), ZPixmap, NULL, &shm, width, height);
    shm.shmid = shmget(IPC_PRIVATE, (size_t)image->bytes_per_line * height, IPC_CREAT | 0600);
    shm.shmaddr = image->data = shmat(shm.shmid, NULL, 0);
    shm.readOnly = False;
    XShmAttach(display, &shm);
    shmctl(shm.shmid, IPC_RMID, NULL);
    reference = malloc(sizeof *reference * width * height);
    mask = malloc((size_t)width * height);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    setvbuf(stdout, NULL, _IOLBF, 0);

    char line[256], word[64];
    int ms;
    while (fgets(line, sizeof line, stdin)) {
        if (sscanf(line, "calibrate %d", &ms) == 1) {
            calibrate(ms);
            printf("ok\n");
        } else if (sscanf(line, "key %63s %d", word, &ms) == 2) {
            key(word, ms);
        } else if (strncmp(line, "focus", 5) == 0) {
            XSetInputFocus(display, window, RevertToParent, CurrentTime);
            XSync(display, False);
            printf("ok\n");
        } else if (strncmp(line, "quit", 4) == 0) {
            break;
        }
    }
    XShmDetach(display, &shm);
    shmdt(shm.shmaddr);
    XCloseDisplay(display);
    return 0;
}
