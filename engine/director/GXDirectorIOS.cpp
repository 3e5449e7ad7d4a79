#include "engine/director/GXDirectorIOS.h"

#include <GLES2/gl2.h>

#include "engine/director/GXGlobals.h"
#include "engine/gl/GXGLStateCache.h"
#include "engine/math/MatrixStack.h"

GXDirectorIOS::GXDirectorIOS() : _touchDispatcher(base::make<GXTouchDispatcher>()) { gxSetContentScaleFactor(1.0f); }

void GXDirectorIOS::setView(GXGLView* view) {
    if (view == _view.get()) return;
    GXDirector::setView(view);
    if (!view) return;
    const float scale = gxContentScaleFactor();
    _winSizeInPixels = CGSize{_winSizeInPoints.width * scale, _winSizeInPoints.height * scale};
    if (scale != 1.0f) {
        updateContentScaleFactor();
        // The GL defaults set the projection from the size in points; a view already laid out at
        // this scale is not laid out again, so the projection would keep that size.
        setProjection(_projection);
    }
    view->setTouchDelegate(_touchDispatcher.get());
    if (_touchDispatcher) _touchDispatcher->setDispatchEvents(true);
}

void GXDirectorIOS::setTouchDispatcher(GXTouchDispatcher* dispatcher) {
    if (dispatcher == _touchDispatcher.get()) return;
    // The view borrows the dispatcher: it must not keep the one released here.
    if (_view && _view->touchDelegate() == _touchDispatcher.get()) _view->setTouchDelegate(dispatcher);
    _touchDispatcher = dispatcher;
}

void GXDirectorIOS::updateContentScaleFactor() {
    _view->setContentScaleFactor(gxContentScaleFactor());
    _isContentScaleSupported = true;
}

void GXDirectorIOS::setViewport() {
    glViewport(0, 0, static_cast<GLsizei>(_winSizeInPixels.width), static_cast<GLsizei>(_winSizeInPixels.height));
}

void GXDirectorIOS::setProjection(GXDirectorProjection projection) {
    const CGSize size = _winSizeInPixels;
    const CGSize sizePoint = _winSizeInPoints;
    const float scale = gxContentScaleFactor();
    setViewport();
    switch (projection) {
        case kGXDirectorProjection2D: {
            matrixMode(MX_PROJECTION);
            matrixLoadIdentity();
            mxMat4 ortho;
            mat4OrthographicProjection(&ortho, 0, size.width / scale, 0, size.height / scale, -1024, 1024);
            matrixMultiply(&ortho);
            matrixMode(MX_MODELVIEW);
            matrixLoadIdentity();
            break;
        }
        case kGXDirectorProjection3D: {
            const float zeye = getZEye();
            matrixMode(MX_PROJECTION);
            matrixLoadIdentity();
            mxMat4 perspective;
            mat4Perspective(&perspective, 60, size.width / size.height, 0.1f, zeye * 2);
            matrixMultiply(&perspective);
            matrixMode(MX_MODELVIEW);
            matrixLoadIdentity();
            mxVec3 eye, center, up;
            vec3Fill(&eye, sizePoint.width / 2, sizePoint.height / 2, zeye);
            vec3Fill(&center, sizePoint.width / 2, sizePoint.height / 2, 0);
            vec3Fill(&up, 0, 1, 0);
            mxMat4 lookAt;
            mat4LookAt(&lookAt, &eye, &center, &up);
            matrixMultiply(&lookAt);
            break;
        }
        case kGXDirectorProjectionCustom:
            if (_delegate) _delegate->updateProjection();
            break;
        default:
            break;
    }
    _projection = projection;
    glStateProjectionChanged();
}

void GXDirectorIOS::reshapeProjection(CGSize) {
    _winSizeInPoints = _view ? _view->sizeInPoints() : CGSizeZero;
    const float scale = gxContentScaleFactor();
    _winSizeInPixels = CGSize{_winSizeInPoints.width * scale, _winSizeInPoints.height * scale};
    setProjection(_projection);
    if (_delegate) _delegate->directorDidReshapeProjection(this);
}

namespace {

mxMat4 projectionTimesModelView() {
    mxMat4 projection, modelView, transform;
    matrixGet(MX_PROJECTION, &projection);
    matrixGet(MX_MODELVIEW, &modelView);
    mat4Multiply(&transform, &projection, &modelView);
    return transform;
}

}  // namespace

CGPoint GXDirectorIOS::convertToGL(CGPoint uiPoint) {
    const mxMat4 transform = projectionTimesModelView();
    mxMat4 inverse;
    // A projection that cannot be inverted maps every point to the origin.
    if (!mat4Inverse(&inverse, &transform)) return CGPointZero;
    const float zClip = transform.mat[14] / transform.mat[15];
    const CGSize glSize = _view ? _view->sizeInPoints() : CGSizeZero;
    mxVec3 clipCoord, glCoord;
    vec3Fill(&clipCoord, 2.0f * uiPoint.x / glSize.width - 1.0f, 1.0f - 2.0f * uiPoint.y / glSize.height, zClip);
    vec3TransformCoord(&glCoord, &clipCoord, &inverse);
    return CGPoint{glCoord.x, glCoord.y};
}

CGPoint GXDirectorIOS::convertToUI(CGPoint glPoint) {
    const mxMat4 transform = projectionTimesModelView();
    mxVec3 glCoord, clipCoord;
    vec3Fill(&glCoord, glPoint.x, glPoint.y, 0);
    vec3TransformCoord(&clipCoord, &glCoord, &transform);
    const CGSize glSize = _view ? _view->sizeInPoints() : CGSizeZero;
    return CGPoint{glSize.width * (clipCoord.x * 0.5f + 0.5f), glSize.height * (-clipCoord.y * 0.5f + 0.5f)};
}

void GXDirectorIOS::runWithScene(GXScene* scene) {
    pushScene(scene);
    // The first frame is drawn on the director's thread before this returns.
    _runningThread->performBlock([this] { drawScene(); }, true);
}

void GXDirectorIOS::drawScene() {
    // Asked for from a scene's life-cycle call while the scenes switch: a second switch would run inside
    // the first (exiting a scene twice, or leaving a replaced one running and none shown) and the frame
    // would show a scene half entered or half gone. The frame that switches draws right after.
    if (_switchingScene) return;
    calculateDeltaTime();
    GXGLView* const view = _view.get();
    bool hasGL = view && view->context()->makeCurrent();
    if (!_isPaused) _scheduler->update(_dt);
    // A callback of the tick may have ended the director, which lets the view go.
    hasGL = hasGL && _view.get() == view;
    if (hasGL) glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (_nextScene) setNextScene();
    drawFrameContent(true);
    _totalFrames += 1;
    // The scene switch (a scene's life-cycle call) may have ended the director as well.
    if (hasGL && _view.get() == view) _view->swapBuffers();
    if (_displayStats) calculateMPF();
}

bool GXDirectorIOS::redrawFrame() {
    if (!_view || !_view->context()->makeCurrent()) return false;
    // The statistics' draw count belongs to the frames presented, not to this extra drawing.
    const uint32_t draws = gxDrawCount();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawFrameContent(false);
    gxResetDrawCount();
    gxAddDraws(draws);
    return true;
}

void GXDirectorIOS::drawFrameContent(bool countsStats) {
    matrixPush();
    if (_runningScene) _runningScene->visit();
    if (_notificationNode) _notificationNode->visit();
    if (_displayStats) countsStats ? showStats() : drawStats();
    matrixPop();
}

void GXDirectorIOS::end() {
    if (_touchDispatcher) _touchDispatcher->removeAllDelegates();
    GXDirector::end();
}
