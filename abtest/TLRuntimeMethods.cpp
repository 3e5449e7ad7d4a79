/*
 * Binds class names and selectors to lambdas over the C++ view, controller and analytics objects.
 * TLAddBuiltInMethods passes one adder through four groups, and each entry hands it a class name,
 * a selector, a signature and an implementation. A call then runs through the wrapper made by on,
 * which casts the receiver, and the lambda unboxes its arguments, calls the object and boxes the
 * result. Nothing here keeps state: the lambdas capture nothing, so what a call changes lives in
 * the receiver alone.
 */
#include "abtest/TLRuntimeMethods.h"

#include "abtest/TLValueBox.h"
#include "abtest/TLViewHelpers.h"
#include "analytics/Tally.h"
#include "host/Button.h"
#include "host/ImageView.h"
#include "host/Label.h"
#include "host/Picture.h"
#include "host/TableView.h"
#include "host/TextField.h"
#include "host/ViewController.h"
#include "host/Window.h"

using base::Value;
using Arguments = std::vector<Value>;

// Boxes by the four channels, whatever the colour was made from, so a background set from a
// monochrome TLColor is read back as red, green, blue and alpha.
Value TLBoxColor(host::Color c) { return Value(TLColor::rgba(c.red, c.green, c.blue, c.alpha)); }

// Gives nullopt both for a value that is no TLColor and for one that cannot be converted. Callers
// choose what that means: the background setter falls back to clear, while the title and text
// colour setters keep the present colour.
std::optional<host::Color> TLUnboxColor(const Value& value) {
    auto color = value.objectAs<TLColor>();
    if (!color) return std::nullopt;
    const auto& k = color->components();
    // Monochrome components are white, then alpha: {0.5, 1} becomes colorWithWhite(0.5, 1). The
    // size test comes before the indexing, so a list that is too short falls through to nullopt.
    if (color->space() == TLColor::Space::Monochrome && k.size() >= 2) {
        return host::Color::colorWithWhite(float(k[0]), float(k[1]));
    }
    // Alpha must be present: an RGB colour with three components is not taken as opaque but ends
    // in nullopt.
    if (color->space() == TLColor::Space::RGB && k.size() >= 4) {
        return host::Color::colorWithRGBA(float(k[0]), float(k[1]), float(k[2]), float(k[3]));
    }
    return std::nullopt;
}

namespace {

// An implementation for receivers of type T; other receivers (a class name given to another type)
// get nil and nothing happens.
template <class T, class Body>
TLMethod::Implementation on(Body body) {
    // The body is captured by copy because the stored std::function outlives the registration that
    // made it.
    return [body](base::Object* object, const Arguments& arguments) {
        // The cast checks the real C++ type, not the class name the method was registered under. A
        // null receiver also casts to null, so it takes the nil path below.
        auto* self = dynamic_cast<T*>(object);
        // Both branches must yield a Value, which is why setters end with an empty one: a void
        // body would not compile here.
        return self ? body(self, arguments) : Value();
    };
}

// Null becomes an empty Value, so callers by name see nil and not an object value wrapped round a
// null reference.
Value pictureValue(host::Picture* picture) { return picture ? Value(base::Ref<host::Picture>(picture)) : Value(); }
// A value that holds no Picture gives a null handle, which the image setters pass on. Nil is thus
// handed to the object, where the colour setters for titles and text would skip the call.
base::Ref<host::Picture> picture(const Value& value) { return value.objectAs<host::Picture>(); }
unsigned controlState(const Value& value) { return static_cast<unsigned>(value.unsignedIntegerValue()); }

// Lambdas index their arguments without checking the count, so the type list in each entry must
// stay in step with the highest index used and with the colons in the selector.
void addViewMethods(const TLMethodAdder& add) {
    using host::View;
    add("UIView", "frame", {"CGRect", {}}, on<View>([](View* o, const Arguments&) { return TLValueBox::box(o->frame()); }));
    // The unboxed rectangle is dereferenced directly, so this relies on the argument having been
    // converted to CGRect before the call. The same precondition holds for the point in
    // setCenter:.
    add("UIView", "setFrame:", {"void", {"CGRect"}}, on<View>([](View* o, const Arguments& a) {
        o->setFrame(*TLValueBox::unbox<host::Rect>(a[0]));
        return Value();
    }));
    add("UIView", "bounds", {"CGRect", {}}, on<View>([](View* o, const Arguments&) { return TLValueBox::box(o->bounds()); }));
    add("UIView", "center", {"CGPoint", {}}, on<View>([](View* o, const Arguments&) { return TLValueBox::box(o->center()); }));
    add("UIView", "setCenter:", {"void", {"CGPoint"}}, on<View>([](View* o, const Arguments& a) {
        o->setCenter(*TLValueBox::unbox<host::Point>(a[0]));
        return Value();
    }));
    add("UIView", "alpha", {"CGFloat", {}}, on<View>([](View* o, const Arguments&) { return Value(o->alpha()); }));
    add("UIView", "setAlpha:", {"void", {"CGFloat"}}, on<View>([](View* o, const Arguments& a) {
        o->setAlpha(a[0].floatValue());
        return Value();
    }));
    // The getter's selector is isHidden, so a lookup by method name needs that spelling; the
    // setter is setHidden:.
    add("UIView", "isHidden", {"BOOL", {}}, on<View>([](View* o, const Arguments&) { return Value(o->isHidden()); }));
    add("UIView", "setHidden:", {"void", {"BOOL"}}, on<View>([](View* o, const Arguments& a) {
        o->setHidden(a[0].boolValue());
        return Value();
    }));
    add("UIView", "backgroundColor", {"UIColor", {}}, on<View>([](View* o, const Arguments&) {
        return TLBoxColor(o->backgroundColor());
    }));
    add("UIView", "setBackgroundColor:", {"void", {"UIColor"}}, on<View>([](View* o, const Arguments& a) {
        // Nil, or a colour TLUnboxColor cannot convert, clears the background: an RGB colour with
        // only three components makes the view's background transparent.
        o->setBackgroundColor(TLUnboxColor(a[0]).value_or(host::Color::clearColor()));
        return Value();
    }));
    add("UIView", "tag", {"NSInteger", {}}, on<View>([](View* o, const Arguments&) { return Value(int64_t(o->tag())); }));
    add("UIView", "setTag:", {"void", {"NSInteger"}}, on<View>([](View* o, const Arguments& a) {
        o->setTag(long(a[0].integerValue()));
        return Value();
    }));
    // Builds a new array on each call, so changing the result does not alter the view tree. The
    // order is that of View::subviews.
    add("UIView", "subviews", {"NSArray", {}}, on<View>([](View* o, const Arguments&) {
        Value::Array views;
        for (const auto& view : o->subviews()) views.push_back(Value(view));
        return Value(std::move(views));
    }));
    // A view without a parent answers nil, which ends a walk up the tree.
    add("UIView", "superview", {"UIView", {}}, on<View>([](View* o, const Arguments&) {
        View* parent = o->superview();
        return parent ? Value(base::Ref<View>(parent)) : Value();
    }));
    // Fingerprints that paths may test instead of texts and names.
    add("UIView", "tl_varA", {"NSString", {}}, on<View>([](View* o, const Arguments&) { return TLViewHelpers::varA(o); }));
    add("UIView", "tl_varB", {"NSString", {}}, on<View>([](View* o, const Arguments&) { return TLViewHelpers::varB(o); }));
    add("UIView", "tl_varC", {"NSString", {}}, on<View>([](View* o, const Arguments&) { return TLViewHelpers::varC(o); }));
    add("UIView", "tl_varSetD", {"NSArray", {}}, on<View>([](View* o, const Arguments&) { return TLViewHelpers::varSetD(o); }));
    add("UIView", "tl_varE", {"NSString", {}}, on<View>([](View* o, const Arguments&) { return TLViewHelpers::varE(o); }));
    // Reported by the view layer as they happen; called by name they do what the layer does.
    add("UIView", "didMoveToWindow", {"void", {}}, on<View>([](View* o, const Arguments&) {
        o->didMoveToWindow();
        return Value();
    }));
    add("UIView", "didMoveToSuperview", {"void", {}}, on<View>([](View* o, const Arguments&) {
        o->didMoveToSuperview();
        return Value();
    }));
}

void addControlMethods(const TLMethodAdder& add) {
    using host::Button;
    using host::Control;
    add("UIControl", "isEnabled", {"BOOL", {}}, on<Control>([](Control* o, const Arguments&) { return Value(o->isEnabled()); }));
    add("UIControl", "setEnabled:", {"void", {"BOOL"}}, on<Control>([](Control* o, const Arguments& a) {
        o->setEnabled(a[0].boolValue());
        return Value();
    }));
    add("UIButton", "imageForState:", {"UIImage", {"NSUInteger"}}, on<Button>([](Button* o, const Arguments& a) {
        // The state number goes to the button as given, with no check that it names a known state;
        // the other forState: methods do the same.
        return pictureValue(o->imageForState(controlState(a[0])));
    }));
    add("UIButton", "setImage:forState:", {"void", {"UIImage", "NSUInteger"}}, on<Button>([](Button* o, const Arguments& a) {
        o->setImage(picture(a[0]), controlState(a[1]));
        return Value();
    }));
    add("UIButton", "backgroundImageForState:", {"UIImage", {"NSUInteger"}}, on<Button>([](Button* o, const Arguments& a) {
        return pictureValue(o->backgroundImageForState(controlState(a[0])));
    }));
    add("UIButton", "setBackgroundImage:forState:", {"void", {"UIImage", "NSUInteger"}}, on<Button>([](Button* o, const Arguments& a) {
        o->setBackgroundImage(picture(a[0]), controlState(a[1]));
        return Value();
    }));
    add("UIButton", "titleForState:", {"NSString", {"NSUInteger"}}, on<Button>([](Button* o, const Arguments& a) {
        return Value(o->titleForState(controlState(a[0])));
    }));
    // The button returns a pointer that may be null, and only a title that exists is boxed.
    // titleForState: has no such test and boxes what it gets.
    add("UIButton", "attributedTitleForState:", {"NSAttributedString", {"NSUInteger"}}, on<Button>([](Button* o, const Arguments& a) {
        const host::AttributedString* title = o->attributedTitleForState(controlState(a[0]));
        return title ? TLAttributedString::box(*title) : Value();
    }));
    add("UIButton", "setAttributedTitle:forState:", {"void", {"NSAttributedString", "NSUInteger"}},
        on<Button>([](Button* o, const Arguments& a) {
            auto title = a[0].objectAs<TLAttributedString>();
            // Anything but a TLAttributedString, a plain string included, is passed as nullopt,
            // meaning no attributed title for this state.
            o->setAttributedTitle(title ? std::optional(title->text()) : std::nullopt, controlState(a[1]));
            return Value();
        }));
    add("UIButton", "setTitle:forState:", {"void", {"NSString", "NSUInteger"}}, on<Button>([](Button* o, const Arguments& a) {
        // Nil is kept apart from the empty string: a non-string gives nullopt, while "" is passed
        // as a title that is present but empty.
        o->setTitle(a[0].isString() ? std::optional(a[0].asString()) : std::nullopt, controlState(a[1]));
        return Value();
    }));
    add("UIButton", "titleColorForState:", {"UIColor", {"NSUInteger"}}, on<Button>([](Button* o, const Arguments& a) {
        return TLBoxColor(o->titleColorForState(controlState(a[0])));
    }));
    add("UIButton", "setTitleColor:forState:", {"void", {"UIColor", "NSUInteger"}}, on<Button>([](Button* o, const Arguments& a) {
        // A colour that cannot be converted leaves this state's title colour as it was, since
        // there is no neutral value to put in its place.
        if (auto color = TLUnboxColor(a[0])) o->setTitleColor(*color, controlState(a[1]));
        return Value();
    }));
}

void addTextAndImageMethods(const TLMethodAdder& add) {
    using host::Label;
    add("UILabel", "text", {"NSString", {}}, on<Label>([](Label* o, const Arguments&) { return Value(o->text()); }));
    add("UILabel", "setText:", {"void", {"NSString"}}, on<Label>([](Label* o, const Arguments& a) {
        // Label text has no absent form here, so nil and other non-strings become the empty
        // string, unlike a button title.
        o->setText(a[0].isString() ? a[0].asString() : std::string());
        return Value();
    }));
    add("UILabel", "attributedText", {"NSAttributedString", {}}, on<Label>([](Label* o, const Arguments&) {
        return TLAttributedString::box(o->attributedText());
    }));
    add("UILabel", "setAttributedText:", {"void", {"NSAttributedString"}}, on<Label>([](Label* o, const Arguments& a) {
        auto text = a[0].objectAs<TLAttributedString>();
        // Nil or another type empties the label by setting a default-constructed attributed
        // string.
        o->setAttributedText(text ? text->text() : host::AttributedString());
        return Value();
    }));
    add("UILabel", "textColor", {"UIColor", {}}, on<Label>([](Label* o, const Arguments&) { return TLBoxColor(o->textColor()); }));
    add("UILabel", "setTextColor:", {"void", {"UIColor"}}, on<Label>([](Label* o, const Arguments& a) {
        if (auto color = TLUnboxColor(a[0])) o->setTextColor(*color);
        return Value();
    }));
    add("UILabel", "font", {"UIFont", {}}, on<Label>([](Label* o, const Arguments&) { return TLFont::box(o->font()); }));
    add("UILabel", "setFont:", {"void", {"UIFont"}}, on<Label>([](Label* o, const Arguments& a) {
        // A value that is not a TLFont is ignored and the label keeps its font.
        if (auto font = a[0].objectAs<TLFont>()) o->setFont(font->font());
        return Value();
    }));
    add("UITextField", "text", {"NSString", {}}, on<host::TextField>([](host::TextField* o, const Arguments&) {
        return Value(o->text());
    }));
    add("UITableView", "delegate", {"id", {}}, on<host::TableView>([](host::TableView* o, const Arguments&) {
        // The delegate's declared type need not derive from base::Object, so the dynamic cast
        // looks for that base in the actual object. No delegate, or one without that base, reads
        // as nil.
        auto* delegate = dynamic_cast<base::Object*>(o->delegate());
        return delegate ? Value(base::Ref<base::Object>(delegate)) : Value();
    }));
    add("UIImageView", "image", {"UIImage", {}}, on<host::ImageView>([](host::ImageView* o, const Arguments&) {
        // pictureValue takes its own reference within this expression, so the raw pointer is not
        // used after a temporary handle would have gone.
        return pictureValue(o->image().get());
    }));
    add("UIImageView", "setImage:", {"void", {"UIImage"}}, on<host::ImageView>([](host::ImageView* o, const Arguments& a) {
        o->setImage(picture(a[0]));
        return Value();
    }));
}

void addControllerMethods(const TLMethodAdder& add) {
    add("UIViewController", "view", {"UIView", {}}, on<host::ViewController>([](host::ViewController* o, const Arguments&) {
        host::View* view = o->view();
        return view ? Value(base::Ref<host::View>(view)) : Value();
    }));
    // Gives paths a way from a window to its controller, and from there through view back into the
    // view tree.
    add("UIWindow", "rootViewController", {"UIViewController", {}}, on<host::Window>([](host::Window* o, const Arguments&) {
        host::ViewController* root = o->rootViewController();
        return root ? Value(base::Ref<host::ViewController>(root)) : Value();
    }));
    // The trailing true sets reportsOwnCalls: track reports itself to the swizzler, so without the
    // flag a call by name would run the swizzled blocks twice.
    add("Tally", "track:properties:", {"void", {"NSString", "NSDictionary"}, true}, on<Tally>([](Tally* o, const Arguments& a) {
        // An event name that is not a string is sent as an empty one, and the properties go on as
        // the boxed value, without a check that they form a dictionary.
        o->track(a[0].isString() ? a[0].asString() : std::string(), a[1]);
        return Value();
    }));
}

}  // namespace

// Calls add synchronously and does not keep it, so the adder may refer to the caller's locals.
void TLAddBuiltInMethods(const TLMethodAdder& add) {
    addViewMethods(add);
    addControlMethods(add);
    addTextAndImageMethods(add);
    addControllerMethods(add);
}
