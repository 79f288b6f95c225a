/*
 * Shows decoded I420 video in an OpenGL widget and turns mouse input into taps, pans and pinches
 * reported to a delegate. A frame is copied in by setFrameBuf, RenderToHardware then asks for a
 * repaint, and paintGL uploads the three planes as textures which the fragment shader converts to
 * RGB. Frame size, widget size and content mode together decide the quad the picture is drawn on,
 * so a change to one of them recomputes the vertices. A label laid over the view stands in for the
 * video while the placeholder is wanted. Zoom and pan live in a matrix applied to the quad, unless
 * the zoom is locked, when gestures are passed on to the delegate instead.
 */
#include "Classes/Screens/Views/MyGLView.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QPainter>
#include <QSurfaceFormat>
#include <QWheelEvent>
#include <QtDebug>
#include <cmath>
#include <cstring>

namespace sb {

namespace {

// Desktop GL knows no precision qualifiers; GL ES needs them.
const char kPrecisionGuard[] =
    "#ifndef GL_ES\n"
    "#define lowp\n"
    "#define mediump\n"
    "#define highp\n"
    "#endif\n";

// The matrix moves the quad and leaves the texture coordinates alone, so zooming enlarges the
// geometry and the viewport crops what falls outside.
const char kVertexShader[] =
    "attribute vec4 position; attribute vec2 texcoord; attribute vec4 position_shift; uniform mat4 "
    "modelViewProjectionMatrix; varying vec2 v_texcoord; void main() { gl_Position = modelViewProjectionMatrix * "
    "position; v_texcoord = texcoord.xy; }";

// levels: luma black level, luma gain, chroma gain (the range);
// coefficients: V to red, U to green, V to green, U to blue (the matrix).
const char kFragmentShader[] =
    "varying highp vec2 v_texcoord; uniform sampler2D s_texture_y; uniform sampler2D s_texture_u; uniform sampler2D "
    "s_texture_v; uniform highp vec3 levels; uniform highp vec4 coefficients; void main() { highp float y = "
    "(texture2D(s_texture_y, v_texcoord).r - levels.x) * levels.y; highp float u = (texture2D(s_texture_u, "
    "v_texcoord).r - 0.5) * levels.z; highp float v = (texture2D(s_texture_v, v_texcoord).r - 0.5) * levels.z; "
    "highp float r = y + coefficients.x * v; highp float g = y - coefficients.y * u - coefficients.z * v; highp "
    "float b = y + coefficients.w * u; gl_FragColor = vec4(clamp(vec3(r, g, b), 0.0, 1.0), 1.0); }";

// Array sizes match the shader's vec3 and vec4, since paintGL hands them over as raw floats.
struct ColourUniforms {
  std::array<float, 3> levels;
  std::array<float, 4> coefficients;
};

// A range other than Full is treated as limited: luma 16 becomes 0 and luma 235 becomes (235 - 16)
// / 255 * 255 / 219 = 1. A matrix other than BT709 gets the 0.299 and 0.114 weights.
ColourUniforms colourUniforms(VideoColour colour) {
  ColourUniforms u{};
  if (colour.range == VideoColourRange::Full)
    u.levels = {0.0f, 1.0f, 1.0f};
  else
    u.levels = {16.0f / 255.0f, 255.0f / 219.0f, 255.0f / 224.0f};
  // Luma weights of red and blue; green takes the rest.
  const double kr = colour.matrix == VideoColourMatrix::BT709 ? 0.2126 : 0.299;
  const double kb = colour.matrix == VideoColourMatrix::BT709 ? 0.0722 : 0.114;
  const double kg = 1.0 - kr - kb;
  const double vr = 2.0 * (1.0 - kr), ub = 2.0 * (1.0 - kb);
  // The order is the shader's x, y, z, w. With kr 0.299 and kb 0.114, kg is 0.587 and the four
  // come to about 1.402, 0.344, 0.714 and 1.772; the shader subtracts the middle two.
  u.coefficients = {float(vr), float(ub * kb / kg), float(vr * kr / kg), float(ub)};
  return u;
}

enum Attribute : GLuint { kPosition = 0, kTexcoord = 1, kPositionShift = 2 };

// The first image row is drawn at the top.
const GLfloat kTexCoords[8] = {0, 1, 1, 1, 0, 0, 1, 0};

// The order is that of the planes in paintGL: index i is at once plane, texture and texture unit.
const char *const kSamplerNames[3] = {"s_texture_y", "s_texture_u", "s_texture_v"};

// The placeholder shipped with the application, or a plain dark picture of
// its size when it is not there.
QImage placeholderPicture() {
  QImage image(QStringLiteral(":/images/") + QLatin1String(MyGLView::kPlaceholderPicture));
  if (!image.isNull()) return image;
  image = QImage(320, 240, QImage::Format_RGB32);
  image.fill(QColor(48, 48, 48));
  QPainter painter(&image);
  painter.setPen(QPen(QColor(96, 96, 96), 4));
  painter.drawRect(110, 80, 100, 80);
  painter.drawLine(110, 80, 210, 160);
  painter.drawLine(210, 80, 110, 160);
  return image;
}

// Copies `rows` rows of min(lineSize, width) bytes, `lineSize` apart in the source.
std::vector<uint8_t> copyVideoPlane(const uint8_t *source, int lineSize, int width, int rows) {
  // The copy is packed: with lineSize 8, width 6 and 2 rows, the second row is read at offset 8
  // and written at offset 6, 12 bytes in all. Negative sizes give an empty plane.
  const int rowBytes = std::min(lineSize, width);
  std::vector<uint8_t> plane(size_t(std::max(rowBytes, 0)) * size_t(std::max(rows, 0)));
  for (int r = 0; r < rows && rowBytes > 0; ++r)
    std::memcpy(plane.data() + size_t(r) * size_t(rowBytes), source + size_t(r) * size_t(lineSize), size_t(rowBytes));
  return plane;
}

}  // namespace

MyGLView::MyGLView(int frameWidth, int frameHeight, QWidget *parent)
    : QOpenGLWidget(parent), iWidth_(std::max(frameWidth, 0)), iHeight_(std::max(frameHeight, 0)) {
  QSurfaceFormat format = QSurfaceFormat::defaultFormat();
  // Four samples smooth the edges of the quad. The format has to be set before the widget is first
  // shown, because the context is created from it.
  format.setSamples(4);
  format.setAlphaBufferSize(0);
  setFormat(format);
  setAttribute(Qt::WA_OpaquePaintEvent);

  longPressTimer_.setSingleShot(true);
  longPressTimer_.setInterval(kLongPressMs);
  connect(&longPressTimer_, &QTimer::timeout, this, [this] {
    // Set even when long presses are switched off, so a press held this long does not count as a
    // single tap on release.
    pressLong_ = true;
    if (longPress_) longPressHandler();
  });

  placeholderImage_ = placeholderPicture();
  placeholder_ = new QLabel(this);
  placeholder_->setAlignment(Qt::AlignCenter);
  placeholder_->setAutoFillBackground(true);
  QPalette palette = placeholder_->palette();
  palette.setColor(QPalette::Window, Qt::black);
  placeholder_->setPalette(palette);
  // The label covers the whole view; without this it would take the mouse events the gestures
  // depend on.
  placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
  placeholder_->hide();
  updateVertices();
}

MyGLView::~MyGLView() {
  // The context outlives this part of the object: its end must not call back here.
  if (context()) disconnect(context(), nullptr, this, nullptr);
  // GL names can be deleted only while their context is current, and there is nothing to free if
  // initializeGL never ran.
  if (glInitialised_) {
    makeCurrent();
    releaseGL();
    doneCurrent();
  }
}

// Needs the context current. Names are zeroed and the flag cleared, so a second call does nothing
// and a later context starts from fresh objects.
void MyGLView::releaseGL() {
  if (!glInitialised_) return;
  for (GLuint &texture : textures_) {
    if (texture) glDeleteTextures(1, &texture);
    texture = 0;
  }
  if (program_) glDeleteProgram(program_);
  program_ = 0;
  glInitialised_ = false;
}

// Qt calls this with the context current, and again if the widget gets a new context, for instance
// after moving to another window.
void MyGLView::initializeGL() {
  initializeOpenGLFunctions();
  glInitialised_ = true;
  // The context may end before the widget does, so its objects are released while it still exists.
  connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
    makeCurrent();
    releaseGL();
    doneCurrent();
  });
  glDisable(GL_DITHER);
  glDisable(GL_BLEND);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_DEPTH_TEST);
  const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  if (!complete || glGetError() != GL_NO_ERROR || !loadShaders()) {
    qWarning("MyGLView: GL set-up failed");
    // From here on paintGL stops after clearing to black.
    glFailed_ = true;
  }
}

// Returns 0 on failure, with the compiler's log written as a warning; otherwise the caller owns
// the shader and must delete it.
GLuint MyGLView::compileGLShader(GLenum type, const char *source) {
  const GLuint shader = glCreateShader(type);
  if (shader == 0 || shader == GL_INVALID_ENUM) return 0;
  // GL joins the two strings in order, so the precision macros are defined before the shader text
  // uses them.
  const char *sources[2] = {kPrecisionGuard, source};
  glShaderSource(shader, 2, sources, nullptr);
  glCompileShader(shader);
  GLint status = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
  if (!status) {
    char log[512] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    qWarning("MyGLView: shader does not compile: %s", log);
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// Each failure path deletes the program and sets program_ back to 0, so releaseGL does not delete
// it a second time.
bool MyGLView::loadShaders() {
  program_ = glCreateProgram();
  const GLuint vertex = compileGLShader(GL_VERTEX_SHADER, kVertexShader);
  if (!vertex) {
    glDeleteProgram(program_);
    program_ = 0;
    return false;
  }
  const GLuint fragment = compileGLShader(GL_FRAGMENT_SHADER, kFragmentShader);
  if (!fragment) {
    glDeleteShader(vertex);
    glDeleteProgram(program_);
    program_ = 0;
    return false;
  }
  glAttachShader(program_, vertex);
  glAttachShader(program_, fragment);
  // Attribute locations take effect at the next link, so they must be bound before glLinkProgram.
  glBindAttribLocation(program_, kPosition, "position");
  glBindAttribLocation(program_, kTexcoord, "texcoord");
  glBindAttribLocation(program_, kPositionShift, "position_shift");
  glLinkProgram(program_);
  GLint status = 0;
  glGetProgramiv(program_, GL_LINK_STATUS, &status);
  if (!status) {
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    glDeleteProgram(program_);
    program_ = 0;
    return false;
  }
  glValidateProgram(program_);
  GLint valid = 0;
  glGetProgramiv(program_, GL_VALIDATE_STATUS, &valid);
  glUseProgram(program_);
  for (int i = 0; i < 3; ++i) samplers_[size_t(i)] = glGetUniformLocation(program_, kSamplerNames[i]);
  uniformMatrix_ = glGetUniformLocation(program_, "modelViewProjectionMatrix");
  uniformLevels_ = glGetUniformLocation(program_, "levels");
  uniformCoefficients_ = glGetUniformLocation(program_, "coefficients");
  // The shaders are still attached: GL marks them now and frees them together with the program.
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  if (!valid) {
    glDeleteProgram(program_);
    program_ = 0;
    return false;
  }
  return true;
}

void MyGLView::updateVertices() {
  const qreal ratio = devicePixelRatioF();
  quad_ = fitVideoQuad(iWidth_, iHeight_, int(std::lround(width() * ratio)), int(std::lround(height() * ratio)),
                       contentMode_);
  vertices_ = {-quad_.x, -quad_.y, quad_.x, -quad_.y, -quad_.x, quad_.y, quad_.x, quad_.y};
}

void MyGLView::resizeGL(int, int) {
  updateVertices();
  resetDefaultPicFrame();
}

// A new mode changes both the video quad and the placeholder's scaling; neither step repaints the
// video, hence the update.
void MyGLView::setContentMode(VideoContentMode mode) {
  contentMode_ = mode;
  updateVertices();
  resetDefaultPicFrame();
  update();
}

// A size the layout rejects is ignored. Null data with a valid size adopts the size and quad but
// leaves the stored picture alone. Nothing is repainted until RenderToHardware is called.
void MyGLView::setFrameBuf(const uint8_t *data, int width, int height, VideoColour colour) {
  const I420Layout layout = I420Layout::of(width, height);
  if (layout.totalBytes == 0) return;
  if (width != iWidth_ || height != iHeight_) {
    iWidth_ = width;
    iHeight_ = height;
    updateVertices();
  }
  if (!data) return;
  // The buffer keeps its size from frame to frame: no allocation per frame.
  frame_.resize(layout.totalBytes);
  // The caller must supply totalBytes bytes and may reuse its buffer once this returns.
  std::memcpy(frame_.data(), data, layout.totalBytes);
  colour_ = colour;
  hasFrame_ = true;
}

// The bytes stay allocated; the next paint just shows black until another frame is set.
void MyGLView::clearFrameBuffer() { hasFrame_ = false; }

// Repaints are merged by Qt, so several frames set before the next paint cost one draw, of the
// latest.
void MyGLView::RenderToHardware() {
  if (placeholder_->isVisible()) placeholder_->hide();
  update();
}

void MyGLView::setDefaultPic() {
  if (placeholder_->isVisible()) return;
  resetDefaultPicFrame();
  placeholder_->show();
  placeholder_->raise();
}

void MyGLView::resetDefaultPicFrame() {
  placeholder_->setGeometry(rect());
  // ScaleAspectFit keeps the picture's proportions; the other modes stretch it. Scaling starts
  // from the stored original each time, so repeated resizing does not blur it further.
  const Qt::AspectRatioMode aspect =
      contentMode_ == VideoContentMode::ScaleAspectFit ? Qt::KeepAspectRatio : Qt::IgnoreAspectRatio;
  if (width() > 0 && height() > 0)
    placeholder_->setPixmap(QPixmap::fromImage(placeholderImage_.scaled(size(), aspect, Qt::SmoothTransformation)));
}

bool MyGLView::isShowingDefaultPic() const { return placeholder_->isVisible(); }

// The whole viewport is cleared first, which gives the black bars around a fitted picture and the
// black view when there is no frame.
void MyGLView::paintGL() {
  const qreal ratio = devicePixelRatioF();
  glViewport(0, 0, GLsizei(std::lround(width() * ratio)), GLsizei(std::lround(height() * ratio)));
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  if (glFailed_ || !hasFrame_) return;
  const I420Layout layout = I420Layout::of(iWidth_, iHeight_);
  // The size can change without new data arriving, so the buffer is checked before the upload
  // reads that many bytes from it.
  if (layout.totalBytes == 0 || frame_.size() < layout.totalBytes) return;

  glUseProgram(program_);
  // Plane rows are packed. With GL's default alignment of 4, a chroma row of 90 bytes would be
  // read as 92 and the picture would slant.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Names are made with the first frame, and again after releaseGL has zeroed them.
  if (textures_[0] == 0) glGenTextures(3, textures_.data());
  const uint8_t *planes[3] = {frame_.data() + layout.yOffset, frame_.data() + layout.uOffset,
                              frame_.data() + layout.vOffset};
  const int widths[3] = {iWidth_, layout.chromaWidth, layout.chromaWidth};
  const int heights[3] = {iHeight_, layout.chromaHeight, layout.chromaHeight};
  for (int i = 0; i < 3; ++i) {
    glActiveTexture(GLenum(GL_TEXTURE0 + i));
    glBindTexture(GL_TEXTURE_2D, textures_[size_t(i)]);
    // The full image is specified for each frame, so a change of video size needs no separate
    // step. GL_LUMINANCE puts the byte in the red channel the shader reads.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, widths[i], heights[i], 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, planes[i]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Clamping keeps linear filtering from mixing in the opposite edge, and GL ES 2 requires it
    // for sizes that are not powers of two.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glUniform1i(samplers_[size_t(i)], i);
  }
  const std::array<float, 16> matrix = zoom_.matrix();
  glUniformMatrix4fv(uniformMatrix_, 1, GL_FALSE, matrix.data());
  const ColourUniforms colour = colourUniforms(colour_);
  glUniform3fv(uniformLevels_, 1, colour.levels.data());
  glUniform4fv(uniformCoefficients_, 1, colour.coefficients.data());

  // With no buffer bound, the pointers below are read as client memory addresses; otherwise GL
  // would take them for offsets.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glVertexAttribPointer(kPosition, 2, GL_FLOAT, GL_FALSE, 0, vertices_.data());
  glEnableVertexAttribArray(kPosition);
  glVertexAttribPointer(kTexcoord, 2, GL_FLOAT, GL_FALSE, 0, kTexCoords);
  glEnableVertexAttribArray(kTexcoord);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glDisableVertexAttribArray(kPosition);
  glDisableVertexAttribArray(kTexcoord);
  glActiveTexture(GL_TEXTURE0);
}

// The placeholder comes back at its original size, while the video is rendered as shown, with zoom
// and black bars.
QImage MyGLView::getImageOnView() {
  if (isShowingDefaultPic()) return placeholderImage_;
  return grabFramebuffer();
}

// Keeps the planes in one block and records the colour description. Null data or a rejected size
// gives a null pointer.
std::unique_ptr<MyVideoFrameBuf> MyGLView::CopyFullFrameToVideoFrameBuf(const uint8_t *data, int width, int height,
                                                                        VideoColour colour) {
  const I420Layout layout = I420Layout::of(width, height);
  if (!data || layout.totalBytes == 0) return nullptr;
  auto frame = std::make_unique<MyVideoFrameBuf>();
  frame->width = uint64_t(width);
  frame->height = uint64_t(height);
  frame->data.assign(data, data + layout.totalBytes);
  frame->colour = colour;
  return frame;
}

// Splits the frame into separate planes: 640 by 480 gives 307200 luma bytes and two chroma planes
// of 320 * 240 = 76800.
std::unique_ptr<MyVideoFrame> MyGLView::CopyFullFrameToVideoFrame(const uint8_t *data, int width, int height) {
  const I420Layout layout = I420Layout::of(width, height);
  if (!data || layout.totalBytes == 0) return nullptr;
  auto frame = std::make_unique<MyVideoFrame>();
  frame->width = uint64_t(width);
  frame->height = uint64_t(height);
  frame->luma = copyVideoPlane(data + layout.yOffset, width, width, height);
  frame->chromaB = copyVideoPlane(data + layout.uOffset, width / 2, width / 2, height / 2);
  frame->chromaR = copyVideoPlane(data + layout.vOffset, width / 2, width / 2, height / 2);
  return frame;
}

// Gestures.

void MyGLView::pinchHandler(double scale, GesturePhase phase) {
  // A cancelled pinch ends like a finished one, so that the zoom shown and
  // the pan limits never disagree.
  if (phase == GesturePhase::Cancelled) phase = GesturePhase::Ended;
  // When locked, the picture keeps its zoom and the delegate is told the scale asked for: a fixed
  // scale of 2 pinched by 1.25 reports 2.5.
  const float asked = isLockZoom_ ? float(double(zoom_.fixedScale()) * scale) : zoom_.pinch(scale, phase);
  if (!gDelegate_) return;
  if (phase == GesturePhase::Changed) {
    // The previous step is ended before the next is reported, so the delegate sees each change as
    // a fresh pinch.
    gDelegate_->myGLViewDelegatePinchEnd(this);
    gDelegate_->myGLViewDelegatePinch(this, scale > 1.0, asked);
  } else if (phase == GesturePhase::Ended) {
    gDelegate_->myGLViewDelegatePinchEnd(this);
  }
}

void MyGLView::panHandler(QPointF location, GesturePhase phase) {
  if (phase == GesturePhase::Began) {
    lastPanPoint_ = location;
    // Both trackers start here, because the lock is looked at only when the pointer moves.
    ptzSwipe_.begin(location.x(), location.y());
    return;
  }
  if (phase != GesturePhase::Changed) return;
  if (isLockZoom_) {
    const PtzSwipe::Direction direction = ptzSwipe_.move(location.x(), location.y());
    if (direction == PtzSwipe::None) return;
    if (gDelegate_) {
      gDelegate_->myGLViewDelegatePanSwipe(this, direction);
      // A swipe is reported as a start and an end together, without waiting for the mouse to be
      // released.
      gDelegate_->myGLViewDelegatePanSwipeEnd(this);
    }
    return;
  }
  const double dx = location.x() - lastPanPoint_.x();
  // Widget y grows downwards and GL y upwards, so the sign is turned: moving from y 100 to 90
  // gives +10.
  const double dy = lastPanPoint_.y() - location.y();
  lastPanPoint_ = location;
  zoom_.panStep(float(dx), float(dy));
  if (gDelegate_) gDelegate_->myGLViewDelegatePanSwipeEnd(this);
}

void MyGLView::singleTapHandler() {
  if (gDelegate_) gDelegate_->myGLViewDelegateSingleTap(this);
}

void MyGLView::doubleTapHandler() {
  // A locked zoom survives the double tap. Otherwise the zoom is reset and panning switched off,
  // so the next press starts no drag.
  if (!isLockZoom_) {
    zoom_.reset();
    pan_ = false;
  }
  if (gDelegate_) gDelegate_->myGLViewDelegateDoubleTap(this);
}

void MyGLView::longPressHandler() {
  if (gDelegate_) gDelegate_->myGLViewDelegateLongPress(this);
}

// Parent coordinates do not shift if the view itself is moved during a drag. Without a parent the
// local point is used.
QPointF MyGLView::toParent(const QPoint &local) const {
  return parentWidget() ? QPointF(mapToParent(local)) : QPointF(local);
}

void MyGLView::mousePressEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) return;
  pressPoint_ = event->pos();
  pressMoved_ = false;
  pressLong_ = false;
  longPressTimer_.start();
  if (pan_) {
    // Remembered for the whole drag, so it still gets its Ended phase if pan_ changes before the
    // release.
    panning_ = true;
    panHandler(toParent(event->pos()), GesturePhase::Began);
  }
}

void MyGLView::mouseMoveEvent(QMouseEvent *event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  // Once the pointer has gone this far the press stays a move, even if it comes back. Panning does
  // not wait for the distance.
  if ((event->pos() - pressPoint_).manhattanLength() >= QApplication::startDragDistance()) {
    pressMoved_ = true;
    longPressTimer_.stop();
  }
  if (panning_) panHandler(toParent(event->pos()), GesturePhase::Changed);
}

void MyGLView::mouseReleaseEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) return;
  longPressTimer_.stop();
  if (panning_) {
    panning_ = false;
    panHandler(toParent(event->pos()), GesturePhase::Ended);
  }
  // A tap is a press that neither travelled nor lasted long enough for the timer.
  if (!pressMoved_ && !pressLong_ && singleTap_) singleTapHandler();
}

void MyGLView::mouseDoubleClickEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) return;
  // The second press of a double click: its release is no single tap.
  pressPoint_ = event->pos();
  // Qt sends press, release, double click, release, so the first click has already been reported
  // as a single tap by now.
  pressMoved_ = true;
  pressLong_ = false;
  if (doubleTap_) doubleTapHandler();
}

void MyGLView::wheelEvent(QWheelEvent *event) {
  // Ctrl and the wheel stand for a pinch: one notch is a whole gesture.
  if (!pinch_ || !(event->modifiers() & Qt::ControlModifier) || event->angleDelta().y() == 0) {
    // An ignored wheel event goes on to the parent widget, which can still scroll with it.
    event->ignore();
    return;
  }
  // A notch is 120 units: one forward gives 1.25, two give 1.5625 and one back gives 0.8.
  const double scale = std::pow(1.25, event->angleDelta().y() / 120.0);
  pinchHandler(scale, GesturePhase::Changed);
  pinchHandler(scale, GesturePhase::Ended);
}

}  // namespace sb
