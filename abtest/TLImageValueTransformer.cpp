#include "abtest/TLImageValueTransformer.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "abtest/TLValueBox.h"
#include "base/net/URL.h"
#include "base/net/URLConnection.h"
#include "base/net/URLRequest.h"
#include "base/text/Base64.h"
#include "base/text/Log.h"
#include "base/thread/DispatchQueue.h"
#include "base/thread/Thread.h"
#include "host/Image.h"
#include "host/Picture.h"

namespace {

// Downloaded pictures by URL, kept for the life of the process.
struct ImageCache {
    std::mutex mutex;
    std::map<std::string, base::Ref<host::Picture>> pictures;
};

ImageCache& imageCache() {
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
    if (source.size() < static_cast<size_t>(image.width()) * image.height() * 4) return nullptr;
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        const int sy = static_cast<int>(static_cast<int64_t>(y) * image.height() / height);
        for (int x = 0; x < width; ++x) {
            const int sx = static_cast<int>(static_cast<int64_t>(x) * image.width() / width);
            std::copy_n(&source[(static_cast<size_t>(sy) * image.width() + sx) * 4], 4, &out[(static_cast<size_t>(y) * width + x) * 4]);
        }
    }
    return host::Image::imageWithPixels(width, height, std::move(out), image.alphaInfo(), image.colorSpace());
}

// Downloads are bounded: pictures come from outside.
constexpr double kDownloadTimeout = 15;                  // seconds
constexpr size_t kMaximumDownloadBytes = size_t(16) << 20;

base::Ref<host::Picture> download(const std::string& text, float scale) {
    {
        auto& cache = imageCache();
        std::lock_guard lock(cache.mutex);
        if (auto it = cache.pictures.find(text); it != cache.pictures.end()) return it->second;
    }
    // The main thread never waits for the network: users fetch first (TLPrefetchImages).
    if (base::Thread::isMainThread()) return nullptr;
    auto url = base::URL::fromString(text);
    // Addresses come from the designer or the remote configuration: only web addresses are fetched.
    if (!url || !url->isHTTP()) return nullptr;
    base::Ref<base::URLResponse> response;
    base::Error error;
    base::URLRequest request(url);
    request.setTimeoutInterval(kDownloadTimeout);
    auto bytes = base::URLConnection::sendSynchronousRequest(request, &response, &error);
    if (error || !bytes) return nullptr;
    if (bytes->size() > kMaximumDownloadBytes) {
        base::checkedLog("Image at %s not used: %zu bytes is beyond the limit", text.c_str(), bytes->size());
        return nullptr;
    }
    auto picture = host::Picture::pictureWithImage(host::Image::imageWithData(*bytes), scale);
    if (!picture) return nullptr;
    auto& cache = imageCache();
    std::lock_guard lock(cache.mutex);
    cache.pictures[text] = picture;
    return picture;
}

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
            for (const auto& frame : picture->images()) frames.push_back(frameObject(*frame, picture->scale()));
        } else {
            frames.push_back(frameObject(*picture, picture->scale()));
        }
        // Pictures here have no rendering or resizing modes, cap or alignment insets: the defaults are sent.
        return base::Value::dictionary({
            {"imageOrientation", static_cast<int>(picture->orientation())},
            {"size", forward("TLCGSizeToNSDictionaryValueTransformer", TLValueBox::box(picture->size()))},
            {"renderingMode", 0},
            {"resizingMode", 0},
            {"duration", picture->duration()},
            {"capInsets", forward("TLUIEdgeInsetsToNSDictionaryValueTransformer", TLValueBox::box(TLEdgeInsets{}))},
            {"alignmentRectInsets", forward("TLUIEdgeInsetsToNSDictionaryValueTransformer", TLValueBox::box(TLEdgeInsets{}))},
            {"images", base::Value(std::move(frames))},
        });
    }

    base::Value reverseTransformedValue(const base::Value& value) const override {
        if (!value.isDictionary()) return {};
        std::vector<base::Ref<host::Picture>> frames;
        for (const auto& frame : value["images"].asArray()) {
            const float scale = std::min(frame["scale"].floatValue(), 1.0f);
            base::Ref<host::Picture> picture;
            if (frame["url"].isString()) {
                picture = download(frame["url"].asString(), scale);
                const base::Value& dimensions = frame["dimensions"];
                if (picture && dimensions.isDictionary()) {
                    // Sizes come from outside: checked as they are, before any cast or allocation.
                    const double width = dimensions["Width"].doubleValue(), height = dimensions["Height"].doubleValue();
                    if (host::Image::isAllowedSize(width, height)) {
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
            if (picture) frames.push_back(std::move(picture));
        }
        if (frames.empty()) return {};
        // Cap insets and resizing modes have no meaning for our pictures; they are not applied.
        if (frames.size() == 1) return base::Value(frames.front());
        return base::Value(host::Picture::animatedPictureWithFrames(std::move(frames), value["duration"].doubleValue()));
    }

    std::string transformedValueClass() const override { return "NSDictionary"; }
};

}  // namespace

base::Ref<TLValueTransformer> TLMakeImageValueTransformer() { return base::make<ImageTransformer>(); }

namespace {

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

std::vector<std::string> TLUncachedImageURLs(const base::Value& value) {
    std::vector<std::string> urls;
    collectURLs(value, urls);
    auto& cache = imageCache();
    std::lock_guard lock(cache.mutex);
    std::erase_if(urls, [&](const std::string& url) { return cache.pictures.contains(url); });
    return urls;
}

void TLPrefetchImages(std::vector<std::string> urls, std::function<void()> completion) {
    base::DispatchQueue::globalQueue()->async([urls = std::move(urls), completion = std::move(completion)] {
        for (const auto& url : urls) download(url, 1);
        base::DispatchQueue::main()->async(completion);
    });
}
