#include "screens/team/HeicDecoder.h"

#include <libheif/heif.h>

#include <memory>

namespace HeicDecoder {

namespace {

struct ContextDeleter {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageDeleter {
    void operator()(heif_image* image) const { heif_image_release(image); }
};

using Context = std::unique_ptr<heif_context, ContextDeleter>;
using Handle = std::unique_ptr<heif_image_handle, HandleDeleter>;
using Image = std::unique_ptr<heif_image, ImageDeleter>;

// The context reads from `bytes` without copying them: the caller keeps them alive.
Handle primaryImage(const QByteArray& bytes, Context& context)
{
    context.reset(heif_context_alloc());
    if (!context)
        return {};
    heif_error error = heif_context_read_from_memory_without_copy(
        context.get(), bytes.constData(), static_cast<size_t>(bytes.size()), nullptr);
    if (error.code != heif_error_Ok)
        return {};
    heif_image_handle* handle = nullptr;
    error = heif_context_get_primary_image_handle(context.get(), &handle);
    if (error.code != heif_error_Ok)
        return {};
    return Handle(handle);
}

} // namespace

bool isHeif(const QByteArray& bytes)
{
    if (bytes.size() < 12)
        return false;
    const heif_filetype_result type
        = heif_check_filetype(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<int>(bytes.size()));
    return type == heif_filetype_yes_supported;
}

QSize imageSize(const QByteArray& bytes)
{
    Context context;
    const Handle handle = primaryImage(bytes, context);
    if (!handle)
        return {};
    return QSize(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()));
}

QImage decode(const QByteArray& bytes)
{
    Context context;
    const Handle handle = primaryImage(bytes, context);
    if (!handle)
        return {};
    heif_image* decoded = nullptr;
    const heif_error error
        = heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr);
    if (error.code != heif_error_Ok || !decoded)
        return {};
    const Image image(decoded);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t* pixels = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!pixels || width <= 0 || height <= 0)
        return {};
    // copy(): the QImage must not point into the libheif image released below.
    return QImage(pixels, width, height, stride, QImage::Format_RGBA8888).copy();
}

} // namespace HeicDecoder
