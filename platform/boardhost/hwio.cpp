// Device ioctl seam: real devices get the real ioctl; simulated framebuffer and input nodes are
// answered from sidecar files in "<folder>/.sim/":
//   <node>.fb     "xres yres [bits]" of a framebuffer file: 32 bits per pixel in RGBX byte order
//                 (the default), or 16 (RGB565)
//   <node>.name   the input device's name
//   <node>.abs    lines "axis minimum maximum" of its absolute axes
//   pages/        when present, every page the framebuffer pans to is written here as
//                 "<sequence>.png" (6 digits, from 000001), written whole before it appears.
#include <errno.h>
#include <limits.h>
#include <linux/fb.h>
#include <linux/input.h>
#include <mutex>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <boardhw/hwio.h>
#include <png.h>

namespace {

// Guards the page counter and the pan offset, which all simulated framebuffers in the process
// share.
std::mutex sim_mutex;
unsigned page_sequence = 0;
__u32 panned_yoffset = 0;

// Finds the path behind an open descriptor through its /proc link, since the ioctl caller passes
// only the number. Gives an empty string when the link cannot be read.
std::string node_path(int fd) {
  char link[64];
  char target[PATH_MAX];
  snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, target, sizeof(target) - 1);
  if (length <= 0) return "";
  // readlink adds no NUL, so the length has to be passed on.
  return std::string(target, (size_t)length);
}

// Puts the node's name into the hidden folder beside it: "/tmp/dev/fb0" with ".fb" becomes
// "/tmp/dev/.sim/fb0.fb".
std::string sidecar(const std::string& node, const char* suffix) {
  const size_t slash = node.rfind('/');
  if (slash == std::string::npos) return "";
  return node.substr(0, slash) + "/.sim/" + node.substr(slash + 1) + suffix;
}

// Reads at most the first 4096 bytes, so sidecar files have to stay within that.
bool read_text(const std::string& path, std::string* text) {
  FILE* file = fopen(path.c_str(), "r");
  if (file == NULL) return false;
  char buffer[4096];
  const size_t length = fread(buffer, 1, sizeof(buffer), file);
  fclose(file);
  text->assign(buffer, length);
  return true;
}

// Succeeds only for a node with a valid ".fb" sidecar, which is what marks a regular file as a
// framebuffer. The size comes from the file itself and decides how many rows there are to pan
// over.
bool fb_geometry(int fd, const std::string& node, unsigned* xres, unsigned* yres, unsigned* bits,
                 off_t* size) {
  std::string text;
  if (!read_text(sidecar(node, ".fb"), &text)) return false;
  *bits = 32;
  // Two numbers are enough: "480 800" leaves bits at the 32 set above. Zero sizes are refused,
  // which also keeps the later division by the row size away from zero.
  if (sscanf(text.c_str(), "%u %u %u", xres, yres, bits) < 2 || *xres == 0 || *yres == 0 ||
      (*bits != 32 && *bits != 16)) {
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  *size = st.st_size;
  return true;
}

// Saves the visible page as a PNG, for 32-bit framebuffers only. The caller holds sim_mutex, which
// keeps the sequence numbers unique. A failure here just leaves no picture; the pan itself still
// succeeds.
void write_png_page(int fd, const std::string& node, unsigned xres, unsigned yres, __u32 yoffset) {
  const std::string folder = node.substr(0, node.rfind('/')) + "/.sim/pages";
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  const size_t row_bytes = (size_t)xres * 4;
  std::vector<unsigned char> page(row_bytes * yres);
  // pread leaves the descriptor's own position alone. For 480 pixels a row has 1920 bytes, so
  // yoffset 800 starts at byte 1536000. A short read gives up before a sequence number is used.
  if (pread(fd, page.data(), page.size(), (off_t)yoffset * (off_t)row_bytes) !=
      (ssize_t)page.size()) {
    return;
  }
  char name[32];
  snprintf(name, sizeof(name), "/%06u.png", ++page_sequence);
  const std::string final_path = folder + name;
  const std::string temporary = final_path + ".tmp";
  FILE* out = fopen(temporary.c_str(), "wb");
  if (out == NULL) return;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
  png_infop info = png ? png_create_info_struct(png) : NULL;
  // Set after setjmp and read after a possible longjmp, so it must be volatile to keep its value.
  volatile bool written = false;
  // libpng reports errors by jumping back here with a nonzero result, which skips the block and
  // leaves written false.
  if (png != NULL && info != NULL && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, out);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, xres, yres, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_filler(png, 0, PNG_FILLER_AFTER);  // drops the fourth byte of each pixel
    for (unsigned y = 0; y < yres; y++) png_write_row(png, page.data() + y * row_bytes);
    png_write_end(png, NULL);
    written = true;
  }
  png_destroy_write_struct(&png, &info);
  fclose(out);
  // Only a finished picture gets its final name; a partial one is deleted, so a watcher of the
  // folder never opens half a PNG.
  if (written) {
    rename(temporary.c_str(), final_path.c_str());
  } else {
    unlink(temporary.c_str());
  }
}

// Answers the framebuffer requests from the sidecar's geometry and the file's size. Like a real
// ioctl it returns 0, or -1 with errno set; a regular file without a usable sidecar gives ENOTTY.
int sim_framebuffer(int fd, const std::string& node, unsigned long request, void* arg) {
  unsigned xres, yres, bits;
  off_t size;
  if (!fb_geometry(fd, node, &xres, &yres, &bits, &size)) {
    errno = ENOTTY;
    return -1;
  }
  std::lock_guard<std::mutex> lock(sim_mutex);
  switch (request) {
    case FBIOGET_FSCREENINFO: {
      struct fb_fix_screeninfo* fi = (struct fb_fix_screeninfo*)arg;
      memset(fi, 0, sizeof(*fi));
      snprintf(fi->id, sizeof(fi->id), "simfb");
      fi->smem_len = (__u32)size;
      fi->type = FB_TYPE_PACKED_PIXELS;
      fi->visual = FB_VISUAL_TRUECOLOR;
      fi->line_length = xres * bits / 8;
      return 0;
    }
    case FBIOGET_VSCREENINFO: {
      struct fb_var_screeninfo* vi = (struct fb_var_screeninfo*)arg;
      memset(vi, 0, sizeof(*vi));
      vi->xres = vi->xres_virtual = xres;
      vi->yres = yres;
      // Total rows in the file: 3072000 bytes at 1920 per row give 1600, which is two pages of
      // 800.
      vi->yres_virtual = (__u32)(size / (off_t)(xres * bits / 8));
      vi->yoffset = panned_yoffset;
      vi->bits_per_pixel = bits;
      if (bits == 16) {
        // Each triple is bit offset, length and msb_right; red takes the top five bits of the 16.
        vi->red = {11, 5, 0};
        vi->green = {5, 6, 0};
        vi->blue = {0, 5, 0};
      } else {
        // Red at offset 0 is the first byte in memory on a little-endian machine, matching the
        // RGBX order.
        vi->red = {0, 8, 0};
        vi->green = {8, 8, 0};
        vi->blue = {16, 8, 0};
        vi->transp = {24, 8, 0};
      }
      return 0;
    }
    case FBIOPUT_VSCREENINFO: {
      const struct fb_var_screeninfo* vi = (const struct fb_var_screeninfo*)arg;
      // The whole page must lie inside the file. With 1600 rows of which 800 show, yoffset 800
      // just fits and 801 gives EINVAL. Other fields of the request are not looked at.
      if (vi->bits_per_pixel != bits ||
          (off_t)(vi->yoffset + yres) * (off_t)(xres * bits / 8) > size) {
        errno = EINVAL;
        return -1;
      }
      // Remembered so that the next FBIOGET_VSCREENINFO reports the current page.
      panned_yoffset = vi->yoffset;
      if (bits == 32) write_png_page(fd, node, xres, yres, vi->yoffset);
      return 0;
    }
    case FBIOBLANK:
      return 0;
    default:
      errno = ENOTTY;
      return -1;
  }
}

// Handles the name and absolute-axis queries; any other request ends in ENOTTY.
int sim_input(const std::string& node, unsigned long request, void* arg) {
  // These requests carry the caller's buffer size in their own bits, so type, number and direction
  // are compared separately instead of the whole value.
  const unsigned long size = _IOC_SIZE(request);
  if (_IOC_TYPE(request) == 'E' && _IOC_NR(request) == _IOC_NR(EVIOCGNAME(0)) &&
      _IOC_DIR(request) == _IOC_READ) {
    std::string name;
    if (!read_text(sidecar(node, ".name"), &name)) {
      errno = ENOENT;
      return -1;
    }
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    // As the kernel answers: the name with its NUL, cut to the buffer, so a name that fills
    // the buffer arrives without its NUL.
    const size_t with_nul = name.size() + 1;
    // The name "touch" takes 6 bytes with its NUL; a 4-byte buffer gets "touc" and the call
    // returns 4.
    const size_t copied = with_nul < size ? with_nul : size;
    memcpy(arg, name.c_str(), copied);
    return (int)copied;
  }
  if (_IOC_TYPE(request) == 'E' && _IOC_NR(request) >= 0x40 && _IOC_NR(request) < 0x40 + ABS_CNT &&
      _IOC_DIR(request) == _IOC_READ && size == sizeof(struct input_absinfo)) {
    // The axis is encoded in the request number: 0x75 asks for axis 0x35, which the sidecar lists
    // as decimal 53.
    const unsigned axis = _IOC_NR(request) - 0x40;
    std::string text;
    if (read_text(sidecar(node, ".abs"), &text)) {
      unsigned code;
      int minimum, maximum, used;
      const char* cursor = text.c_str();
      // %n stores the characters consumed and is not counted in the 3. The cursor moves on by that
      // much, and %u skips the newline before the next entry. The first malformed entry ends the
      // search.
      while (sscanf(cursor, "%u %d %d%n", &code, &minimum, &maximum, &used) == 3) {
        cursor += used;
        if (code != axis) continue;
        struct input_absinfo* info = (struct input_absinfo*)arg;
        memset(info, 0, sizeof(*info));
        info->minimum = minimum;
        info->maximum = maximum;
        return 0;
      }
    }
    // Reached when the sidecar is missing or has no entry for the axis.
    errno = EINVAL;
    return -1;
  }
  errno = ENOTTY;
  return -1;
}

}  // namespace

// Chooses by file type: a character device goes to the kernel, a regular file acts as a
// framebuffer and a FIFO as an input device. If fstat fails, its errno is left for the caller.
int hw_ioctl(int fd, unsigned long request, void* arg) {
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  if (S_ISCHR(st.st_mode)) return ioctl(fd, request, arg);
  const std::string node = node_path(fd);
  if (node.empty()) {
    errno = ENOTTY;
    return -1;
  }
  if (S_ISREG(st.st_mode)) return sim_framebuffer(fd, node, request, arg);
  if (S_ISFIFO(st.st_mode)) return sim_input(node, request, arg);
  errno = ENOTTY;
  return -1;
}
