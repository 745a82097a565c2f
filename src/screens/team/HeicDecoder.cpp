/*
 * Turns HEIF bytes into a size or a QImage through a libheif that is opened at run time. The
 * public functions reach it through libheif(), which fills one process-wide table of function
 * pointers and hands it out. imageSize() and decode() both get their image handle from
 * primaryImage(), and only decode() goes on to the pixels. Failures come back as false, an invalid
 * QSize or a null QImage.
 */
#include "screens/team/HeicDecoder.h"

#include <libheif/heif.h>

#include <dlfcn.h>

#include <memory>
#include <mutex>

namespace HeicDecoder {

namespace {

// libheif and the codecs it links (x265, aom, dav1d, libde265) take milliseconds to load and
// relocate, and only a HEIC team logo needs them: they are opened on the first HEIF file
// instead of with the program. Without the library no file counts as HEIF.
struct LibHeif {
    // decltype takes each signature from the libheif header without evaluating the name, so the
    // program needs no link-time reference to the library.
    decltype(&heif_check_filetype) checkFiletype = nullptr;
    decltype(&heif_context_alloc) contextAlloc = nullptr;
    decltype(&heif_context_free) contextFree = nullptr;
    decltype(&heif_context_read_from_memory_without_copy) readFromMemory = nullptr;
    decltype(&heif_context_get_primary_image_handle) primaryImageHandle = nullptr;
    decltype(&heif_image_handle_release) handleRelease = nullptr;
    decltype(&heif_image_handle_get_width) handleWidth = nullptr;
    decltype(&heif_image_handle_get_height) handleHeight = nullptr;
    decltype(&heif_decode_image) decodeImage = nullptr;
    decltype(&heif_image_release) imageRelease = nullptr;
    decltype(&heif_image_get_width) imageWidth = nullptr;
    decltype(&heif_image_get_height) imageHeight = nullptr;
    decltype(&heif_image_get_plane_readonly) planeReadonly = nullptr;

    // One pointer can stand for the whole table because libheif() publishes it only when every
    // name was found.
    bool loaded() const { return planeReadonly != nullptr; }
};

// The pointer type is deduced from the field, but dlsym() returns an untyped address: the name
// passed must be the function that field was declared from.
template <typename Function> bool resolve(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// Loaded once per process, from whichever thread asks first; never unloaded.
const LibHeif& libheif()
{
    // Other threads wait in call_once until the first has finished, and after that the table is
    // only read. A failed load also uses up the once_flag, so it is not tried again in this
    // process.
    static LibHeif functions;
    static std::once_flag once;
    std::call_once(once, [] {
        // RTLD_NOW binds the library's functions here, so an unresolved one fails the load instead
        // of a later decode. RTLD_LOCAL keeps its symbols out of the lookup for libraries loaded
        // afterwards.
        void* library = dlopen("libheif.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return;
        // Collected in a local first: the && chain stops at the first missing name, and a
        // half-filled table must not reach callers.
        LibHeif found;
        const bool complete = resolve(library, "heif_check_filetype", found.checkFiletype)
            && resolve(library, "heif_context_alloc", found.contextAlloc)
            && resolve(library, "heif_context_free", found.contextFree)
            && resolve(library, "heif_context_read_from_memory_without_copy", found.readFromMemory)
            && resolve(library, "heif_context_get_primary_image_handle", found.primaryImageHandle)
            && resolve(library, "heif_image_handle_release", found.handleRelease)
            && resolve(library, "heif_image_handle_get_width", found.handleWidth)
            && resolve(library, "heif_image_handle_get_height", found.handleHeight)
            && resolve(library, "heif_decode_image", found.decodeImage)
            && resolve(library, "heif_image_release", found.imageRelease)
            && resolve(library, "heif_image_get_width", found.imageWidth)
            && resolve(library, "heif_image_get_height", found.imageHeight)
            && resolve(library, "heif_image_get_plane_readonly", found.planeReadonly);
        if (complete)
            functions = found;
    });
    return functions;
}

// unique_ptr skips its deleter for null, and a non-null object can only have come from a loaded
// table, so these deleters need no loaded() check.
struct ContextDeleter {
    void operator()(heif_context* context) const { libheif().contextFree(context); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* handle) const { libheif().handleRelease(handle); }
};
struct ImageDeleter {
    void operator()(heif_image* image) const { libheif().imageRelease(image); }
};

using Context = std::unique_ptr<heif_context, ContextDeleter>;
using Handle = std::unique_ptr<heif_image_handle, HandleDeleter>;
using Image = std::unique_ptr<heif_image, ImageDeleter>;

// The context reads from `bytes` without copying them: the caller keeps them alive.
Handle primaryImage(const QByteArray& bytes, Context& context)
{
    const LibHeif& heif = libheif();
    if (!heif.loaded())
        return {};
    // The context goes to the caller's variable because it has to stay alive while the returned
    // handle is in use.
    context.reset(heif.contextAlloc());
    if (!context)
        return {};
    heif_error error
        = heif.readFromMemory(context.get(), bytes.constData(), static_cast<size_t>(bytes.size()), nullptr);
    if (error.code != heif_error_Ok)
        return {};
    heif_image_handle* handle = nullptr;
    error = heif.primaryImageHandle(context.get(), &handle);
    if (error.code != heif_error_Ok)
        return {};
    return Handle(handle);
}

} // namespace

bool isHeif(const QByteArray& bytes)
{
    // The length is tested first, so an 11-byte input is refused without loading the library.
    if (bytes.size() < 12 || !libheif().loaded())
        return false;
    const heif_filetype_result type
        = libheif().checkFiletype(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<int>(bytes.size()));
    // libheif can also answer "maybe" or "HEIF but unsupported"; both count as false here.
    return type == heif_filetype_yes_supported;
}

QSize imageSize(const QByteArray& bytes)
{
    // Declared before the handle, so it is destroyed after it.
    Context context;
    const Handle handle = primaryImage(bytes, context);
    if (!handle)
        return {};
    return QSize(libheif().handleWidth(handle.get()), libheif().handleHeight(handle.get()));
}

QImage decode(const QByteArray& bytes)
{
    Context context;
    const Handle handle = primaryImage(bytes, context);
    if (!handle)
        return {};
    const LibHeif& heif = libheif();
    heif_image* decoded = nullptr;
    // Interleaved RGBA puts all four channels in one plane, which is why the calls below ask for
    // heif_channel_interleaved and the result fits Format_RGBA8888.
    const heif_error error
        = heif.decodeImage(handle.get(), &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr);
    if (error.code != heif_error_Ok || !decoded)
        return {};
    // From here every return releases the decoded image.
    const Image image(decoded);
    const int width = heif.imageWidth(image.get(), heif_channel_interleaved);
    const int height = heif.imageHeight(image.get(), heif_channel_interleaved);
    // Bytes per row, which may include padding: 100 pixels take 400 bytes, but the next row can
    // start later. QImage needs the real step to avoid skewed rows.
    int stride = 0;
    const uint8_t* pixels = heif.planeReadonly(image.get(), heif_channel_interleaved, &stride);
    if (!pixels || width <= 0 || height <= 0)
        return {};
    // copy(): the QImage must not point into the libheif image released below.
    return QImage(pixels, width, height, stride, QImage::Format_RGBA8888).copy();
}

} // namespace HeicDecoder
