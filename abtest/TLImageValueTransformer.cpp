/*
 * Turns pictures into dictionaries of PNG frames and back, and keeps a process-wide cache of the
 * pictures downloaded by URL. Reading a value decodes inline data or looks an address up in the
 * cache, and a miss is downloaded only off the main thread. A main-thread caller therefore lists
 * the missing addresses first, prefetches them, and reads the value in the completion, while the
 * prefetch still holds the pictures. The cache is guarded by a mutex and the frames budget is
 * atomic, because worker threads and the main thread reach both.
 */
#include "abtest/TLImageValueTransformer.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "abtest/TLValueBox.h"
#include "analytics/TLImageDownload.h"
#include "base/net/URL.h"
#include "base/text/Base64.h"
#include "base/text/Log.h"
#include "base/thread/DispatchQueue.h"
#include "base/thread/Thread.h"
#include "host/Image.h"
#include "host/Picture.h"

namespace {

// The bytes of a picture's pixels.
size_t pixelBytes(const host::Picture& picture) {
    // Four bytes per pixel, multiplied as size_t so that large sides do not overflow int; a
    // picture without a bitmap counts as 0.
    const host::Image* bitmap = picture.bitmap().get();
    return bitmap ? size_t(bitmap->width()) * size_t(bitmap->height()) * 4 : 0;
}

std::atomic<size_t> gFramesBudget{TLImageValueFramesBudget};

// Downloaded pictures by URL, the oldest let go of once their pixels pass a budget: addresses come
// from outside, and a picture lives on in the views showing it. A picture something else holds (an action
// that is to show it or put it back) stays: the main thread finds pictures only here, by their address.
class ImageCache {
public:
    // The reference is taken under the lock, so an insert on another thread already sees the
    // raised retain count and leaves the picture in place.
    base::Ref<host::Picture> find(const std::string& url) {
        std::lock_guard lock(_mutex);
        auto it = _pictures.find(url);
        return it == _pictures.end() ? nullptr : it->second;
    }
    void insert(const std::string& url, base::Ref<host::Picture> picture) {
        std::lock_guard lock(_mutex);
        // Two threads may download the same address at once: the first picture stays, and the
        // second is neither queued nor counted, which keeps _order and _bytes in step with
        // _pictures.
        if (!_pictures.emplace(url, picture).second) return;
        _order.push_back(url);
        _bytes += pixelBytes(*picture);
        // Walks from the oldest, passing over the picture just added and those with a holder
        // besides the map. With the default 64 MiB, four 2048 x 2048 pictures of 16 MiB each fit
        // exactly; a fifth makes 80 MiB, and the oldest unheld one goes. If all are held, the
        // total stays above the budget until a later insert.
        for (auto it = _order.begin(); _bytes > _budgetBytes && it != _order.end();) {
            auto found = _pictures.find(*it);
            if (*it == url || found->second->retainCount() > 1) {
                ++it;
                continue;
            }
            _bytes -= pixelBytes(*found->second);
            _pictures.erase(found);
            it = _order.erase(it);
        }
    }

    // Nothing is dropped here: a smaller budget takes effect at the next insert of a new address.
    void setBudget(size_t bytes) {
        std::lock_guard lock(_mutex);
        _budgetBytes = bytes;
    }

private:
    std::mutex _mutex;
    // Guarded by _mutex:
    std::map<std::string, base::Ref<host::Picture>> _pictures;
    // Holds the same addresses as _pictures, each once; the eviction loop dereferences its lookup
    // without a check on the strength of that.
    std::deque<std::string> _order;  // oldest first
    // The sum of pixelBytes over _pictures.
    size_t _bytes = 0;
    size_t _budgetBytes = TLDownloadedImagesBudget;
};

ImageCache& imageCache() {
    // Never deleted, so a worker still running while the process exits does not meet a destroyed
    // cache.
    static ImageCache* cache = new ImageCache;
    return *cache;
}

base::Value forward(const char* name, base::Value value) {
    return TLValueTransformer::valueTransformerForName(name)->transformedValue(value);
}

// Nearest-neighbour copy of an RGBA bitmap at a new pixel size.
base::Ref<host::Image> redraw(const host::Image& image, int width, int height) {
    if (width <= 0 || height <= 0 || image.width() <= 0 || image.height() <= 0) return nullptr;
    const auto& source = image.pixels();
    // The copy below trusts width and height for its offsets, so a pixel buffer shorter than they
    // promise is refused first.
    if (source.size() < static_cast<size_t>(image.width()) * image.height() * 4) return nullptr;
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        // Scales the row index down, in 64 bits because the product can pass int. As y < height,
        // the result stays below the source height. Going from 4 columns to 2, the same formula
        // for x picks columns 0 and 2.
        const int sy = static_cast<int>(static_cast<int64_t>(y) * image.height() / height);
        for (int x = 0; x < width; ++x) {
            const int sx = static_cast<int>(static_cast<int64_t>(x) * image.width() / width);
            std::copy_n(&source[(static_cast<size_t>(sy) * image.width() + sx) * 4], 4, &out[(static_cast<size_t>(y) * width + x) * 4]);
        }
    }
    return host::Image::imageWithPixels(width, height, std::move(out), image.alphaInfo(), image.colorSpace());
}

// The cache key is the text exactly as given, so two spellings of one address are two entries. A
// hit works on any thread; a miss blocks the calling worker until the download ends.
base::Ref<host::Picture> download(const std::string& text, float scale) {
    if (auto cached = imageCache().find(text)) {
        // Fetched ahead at scale 1: each frame still gets the scale it asks for.
        auto wanted = host::Picture::pictureWithImage(cached->bitmap(), scale);
        // At the same scale the cached picture itself is returned, so holding the result also
        // keeps the cache entry. Another scale gets a separate picture over the same bitmap, and
        // the cached one is left unchanged.
        return wanted->scale() == cached->scale() ? cached : wanted;
    }
    // The main thread never waits for the network: users fetch first (TLPrefetchImages).
    if (base::Thread::isMainThread()) return nullptr;
    auto url = base::URL::fromString(text);
    // Addresses come from the designer or the remote configuration: only web addresses are fetched, and
    // the download is bounded in bytes and time.
    if (!url || !url->isHTTP()) return nullptr;
    const std::optional<base::Data> bytes = tl_downloadImageData(*url);
    if (!bytes) return nullptr;
    auto picture = host::Picture::pictureWithImage(host::Image::imageWithData(*bytes), scale);
    // Returning before the insert keeps failures out of the cache: bytes that are no image are
    // asked for again at the next use.
    if (!picture) return nullptr;
    imageCache().insert(text, picture);
    return picture;
}

// A frame without a bitmap, or whose PNG comes out empty, still gets its entry, with null as its
// data.
base::Value frameObject(const host::Picture& frame, float scale) {
    std::vector<uint8_t> png = frame.bitmap() ? frame.bitmap()->PNGRepresentation() : std::vector<uint8_t>{};
    return base::Value::dictionary({{"scale", scale},
                                    {"mime_type", "image/png"},
                                    {"data", png.empty() ? base::Value() : base::Value(base::base64Encode(png))}});
}

class ImageTransformer : public TLValueTransformer {
public:
    base::Value transformedValue(const base::Value& value) const override {
        auto picture = value.objectAs<host::Picture>();
        if (!picture) return {};
        base::Value::Array frames;
        if (picture->isAnimated()) {
            // Each frame is written with the scale of the whole picture, not its own.
            for (const auto& frame : picture->images()) frames.push_back(frameObject(*frame, picture->scale()));
        } else {
            frames.push_back(frameObject(*picture, picture->scale()));
        }
        // Pictures here have no rendering modes or alignment insets: the defaults are sent.
        const host::EdgeInsets caps = picture->capInsets();
        return base::Value::dictionary({
            {"imageOrientation", static_cast<int>(picture->orientation())},
            {"size", forward("TLCGSizeToNSDictionaryValueTransformer", TLValueBox::box(picture->size()))},
            {"renderingMode", 0},
            {"resizingMode", static_cast<int>(picture->resizingMode())},
            {"duration", picture->duration()},
            {"capInsets", forward("TLUIEdgeInsetsToNSDictionaryValueTransformer",
                                  TLValueBox::box(TLEdgeInsets{caps.top, caps.left, caps.bottom, caps.right}))},
            {"alignmentRectInsets", forward("TLUIEdgeInsetsToNSDictionaryValueTransformer", TLValueBox::box(TLEdgeInsets{}))},
            {"images", base::Value(std::move(frames))},
        });
    }

    // Frames that cannot be read are left out and the rest still make a picture; the result is
    // null only when none is left or their pixels together pass the budget.
    base::Value reverseTransformedValue(const base::Value& value) const override {
        if (!value.isDictionary()) return {};
        // Stays empty when the insets are absent or incomplete, and the picture is then not made
        // resizable.
        const auto caps = TLValueBox::unbox<TLEdgeInsets>(
            TLValueTransformer::valueTransformerForName("TLUIEdgeInsetsToNSDictionaryValueTransformer")
                ->reverseTransformedValue(value["capInsets"]));
        std::vector<base::Ref<host::Picture>> frames;
        size_t framesBytes = 0;
        std::set<const host::Image*> counted;  // a picture by address may stand for several frames, held once
        for (const auto& frame : value["images"].asArray()) {
            // Scales above 1 are read as 1, so a frame written at scale 2 comes back with twice
            // the size in points.
            const float scale = std::min(frame["scale"].floatValue(), 1.0f);
            base::Ref<host::Picture> picture;
            // An address takes precedence: inline data beside it is not used, even when the
            // download yields nothing.
            if (frame["url"].isString()) {
                picture = download(frame["url"].asString(), scale);
                const base::Value& dimensions = frame["dimensions"];
                if (picture && dimensions.isDictionary()) {
                    // Sizes come from outside: checked as they are, before any cast or allocation.
                    const double width = dimensions["Width"].doubleValue(), height = dimensions["Height"].doubleValue();
                    if (host::Image::isAllowedSize(width, height)) {
                        // The requested size is in pixels, so the redrawn picture takes scale 1
                        // whatever scale the frame named.
                        picture = host::Picture::pictureWithImage(
                            redraw(*picture->bitmap(), static_cast<int>(width), static_cast<int>(height)), 1);
                    } else {
                        base::checkedLog("Image frame not redrawn to %g x %g pixels: beyond the largest image", width, height);
                        picture = nullptr;
                    }
                }
            } else if (frame["data"].isString()) {
                auto bytes = base::base64Decode(frame["data"].asString(), base::Base64Decoding::IgnoreUnknownCharacters);
                if (bytes) picture = host::Picture::pictureWithImage(host::Image::imageWithData(*bytes), scale);
            }
            if (!picture) continue;
            // Counted by bitmap, so one cached address used in ten frames costs its pixels once,
            // while inline data is decoded anew for each frame and counts each time. The pictures
            // kept in frames hold their bitmaps, so a counted pointer cannot be reused by a later
            // one.
            if (counted.insert(picture->bitmap().get()).second) framesBytes += pixelBytes(*picture);
            // Checked after each frame, so reading stops at the first one past the budget and the
            // rest are not decoded. Exactly reaching the budget is allowed.
            if (framesBytes > gFramesBudget.load()) {
                base::checkedLog("Image value not read: its frames pass %zu MiB of pixels", gFramesBudget.load() >> 20);
                return {};
            }
            frames.push_back(std::move(picture));
        }
        if (frames.empty()) return {};
        // A single readable frame gives a still picture, and the duration is then ignored.
        base::Ref<host::Picture> picture = frames.size() == 1
                                               ? frames.front()
                                               : host::Picture::animatedPictureWithFrames(std::move(frames),
                                                                                          value["duration"].doubleValue());
        // All-zero insets count as none: the picture stays plain even if a resizing mode is named.
        if (caps && *caps != TLEdgeInsets{}) {
            // Tiling unless the dictionary names a mode; an unknown mode tiles too.
            const auto mode = value["resizingMode"].isNumber() && value["resizingMode"].integerValue() == 1
                                  ? host::ImageResizingMode::Stretch
                                  : host::ImageResizingMode::Tile;
            picture = picture->resizableImageWithCapInsets({caps->top, caps->left, caps->bottom, caps->right}, mode);
        }
        return base::Value(picture);
    }

    std::string transformedValueClass() const override { return "NSDictionary"; }
};

}  // namespace

base::Ref<TLValueTransformer> TLMakeImageValueTransformer() { return base::make<ImageTransformer>(); }

namespace {

// Searches nested arrays and dictionaries. Members under "images" are read as frames and not
// searched deeper. An address used twice is listed twice.
void collectURLs(const base::Value& value, std::vector<std::string>& urls) {
    if (value.isArray()) {
        for (const auto& member : value.asArray()) collectURLs(member, urls);
    } else if (value.isDictionary()) {
        for (const auto& frame : value["images"].asArray()) {
            if (frame["url"].isString()) urls.push_back(frame["url"].asString());
        }
        for (const auto& [key, member] : value.asDictionary()) {
            if (key != "images") collectURLs(member, urls);
        }
    }
}

}  // namespace

// The references returned raise the retain counts that insert checks, which is what keeps the
// pictures cached. Addresses are appended to missing without clearing it, and may repeat.
std::vector<base::Ref<host::Picture>> TLDownloadedImages(const base::Value& value, std::vector<std::string>* missing) {
    std::vector<std::string> urls;
    collectURLs(value, urls);
    std::vector<base::Ref<host::Picture>> pictures;
    for (const auto& url : urls) {
        if (auto picture = imageCache().find(url)) {
            pictures.push_back(std::move(picture));
        } else if (missing) {
            missing->push_back(url);
        }
    }
    return pictures;
}

void TLSetDownloadedImagesBudgetForTesting(size_t bytes) { imageCache().setBudget(bytes); }

void TLSetImageValueFramesBudgetForTesting(size_t bytes) { gFramesBudget = bytes; }

// Downloads one after another in a single task. Failed addresses are skipped and completion runs
// all the same, so it must not take every picture for granted. An empty completion would throw
// when called.
void TLPrefetchImages(std::vector<std::string> urls, std::function<void()> completion) {
    base::DispatchQueue::globalQueue()->async([urls = std::move(urls), completion = std::move(completion)] {
        // Held until the completion ran: a later download cannot let go of an earlier one before its user took it.
        std::vector<base::Ref<host::Picture>> fetched;
        for (const auto& url : urls) {
            if (auto picture = download(url, 1)) fetched.push_back(std::move(picture));
        }
        // The references move into the main-queue block, leaving no gap in which another insert
        // could evict a picture. They are dropped only after completion has returned; mutable is
        // what allows the clear.
        base::DispatchQueue::main()->async([fetched = std::move(fetched), completion]() mutable {
            completion();
            fetched.clear();
        });
    });
}
