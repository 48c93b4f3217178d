#include "gfx/scene.h"
#include "gfx/gfx.h"
#include "platform/opengl.h"
#include "platform/random.h"
#include "shapes/shapes.h"

namespace {

void setup_light() {
    const GLfloat ambient[] = {1.0f, 1.0f, 1.0f, 0.0f};
    const GLfloat diffuse[] = {1.0f, 1.0f, 1.0f, 0.0f};
    const GLfloat specular[] = {1.0f, 1.0f, 1.0f, 0.0f};
    // Set once under the view alone, so the light stays 10 units behind the
    // eye while the scene turns.
    const GLfloat position[] = {0.0f, 0.0f, 20.0f, 1.0f};
    const GLfloat spot_direction[] = {0.0f, 0.0f, -1.0f};
    glLightfv(GL_LIGHT1, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT1, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT1, GL_SPECULAR, specular);
    glLightfv(GL_LIGHT1, GL_POSITION, position);
    glLightfv(GL_LIGHT1, GL_SPOT_DIRECTION, spot_direction);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);
    glLightf(GL_LIGHT1, GL_SPOT_EXPONENT, 2.0f);
    glLightf(GL_LIGHT1, GL_SPOT_CUTOFF, 30.0f);
    glEnable(GL_LIGHT1);
    glEnable(GL_LIGHTING);
}

void setup_material() {
    const GLfloat ambient[] = {0.2f, 0.2f, 0.0f, 0.0f};
    const GLfloat diffuse[] = {0.5f, 0.5f, 0.0f, 0.0f};
    const GLfloat specular[] = {1.0f, 1.0f, 1.0f, 0.0f};
    const GLfloat emission[] = {0.0f, 0.0f, 0.0f, 0.0f};
    glMaterialfv(GL_FRONT, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
    glMaterialfv(GL_FRONT, GL_EMISSION, emission);
    glMaterialf(GL_FRONT, GL_SHININESS, 50.0f);
    // Every colour from here on is the front emission.
    glColorMaterial(GL_FRONT, GL_EMISSION);
    glEnable(GL_COLOR_MATERIAL);
}

// Each quad and each row keeps its own begin/end pair and translation: that
// recorded work is what every frame replays.
void record_floor() {
    glPushMatrix();
    for (int row = 0; row < 300; ++row) {
        glPushMatrix();
        for (int column = 0; column < 300; ++column) {
            glNormal3f(0.0f, 1.0f, 0.0f);
            glBegin(GL_QUADS);
            glVertex3f(0.0f, 0.0f, -1.0f);
            glVertex3f(0.0f, 0.0f, 0.0f);
            glVertex3f(1.0f, 0.0f, 0.0f);
            glVertex3f(1.0f, 0.0f, -1.0f);
            glEnd();
            glTranslatef(1.0f, 0.0f, 0.0f);
        }
        glPopMatrix();
        glTranslatef(0.0f, 0.0f, -5.0f);
    }
    glPopMatrix();
}

// The graphics thread never seeds its generator, so every graphics test
// draws the same field.
void record_stars() {
    glPushMatrix();
    for (int i = 0; i < star_count; ++i) {
        glBegin(GL_POINTS);
        const StarPoint star = next_star_point();
        glVertex3f(star.x, star.y, star.z);
        glEnd();
    }
    glPopMatrix();
}

}  // namespace

StarPoint next_star_point() {
    const int r1 = random_next();
    const int r2 = random_next();
    const int r3 = random_next();
    return {static_cast<float>(r3 % 20 - 10), static_cast<float>(r2 % 20 - 10),
            static_cast<float>(r1 % 100 - 50)};
}

void scene_resize(int32_t width, int32_t height) {
    // The hook may be reached with no context current; it then leaves
    // everything as it is.
    if (!scene_context_current()) {
        return;
    }
    if (height == 0) {
        height = 1;
    }
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(60.0, static_cast<GLdouble>(width) / static_cast<GLdouble>(height), 1.0, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(0.0, 0.0, 10.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0);
}

int32_t scene_init() {
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_DEPTH_TEST);
    setup_light();
    setup_material();
    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_POLYGON_SMOOTH);
    glPointSize(10.0f);
    glBlendFunc(GL_ONE, GL_ONE);
    glEnable(GL_BLEND);
    gfx.spin_angle = 0.0f;

    gfx.floor_list = glGenLists(1);
    glNewList(gfx.floor_list, GL_COMPILE);
    record_floor();
    glEndList();

    gfx.star_list = glGenLists(1);
    glNewList(gfx.star_list, GL_COMPILE);
    record_stars();
    glEndList();
    return 1;
}

void scene_draw() {
    ++gfx.frames_this_second;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glPushMatrix();
    glRotatef(gfx.spin_angle, 0.0f, 1.0f, 0.0f);

    glPushMatrix();
    glTranslatef(-50.0f, -3.0f, 50.0f);
    glColor4f(0.0f, 0.0f, 0.0f, 0.0f);
    glCallList(gfx.floor_list);
    glPopMatrix();

    glColor4f(1.0f, 1.0f, 1.0f, 0.0f);
    glCallList(gfx.star_list);

    // The translations accumulate: red sphere at (-6, 0, 0), green torus at
    // (-5, 0, -4), blue sphere at (-2, 0, -8), cyan torus at (2, 0, -12).
    glTranslatef(-6.0f, 0.0f, 0.0f);
    glColor4f(1.0f, 0.0f, 0.0f, 0.0f);
    solid_sphere(1.0);
    glTranslatef(1.0f, 0.0f, -4.0f);
    glColor4f(0.0f, 1.0f, 0.0f, 0.0f);
    solid_torus(1.0, 2.0);
    glTranslatef(3.0f, 0.0f, -4.0f);
    glColor4f(0.0f, 0.0f, 1.0f, 0.0f);
    solid_sphere(2.0);
    glTranslatef(4.0f, 0.0f, -4.0f);
    glColor4f(0.0f, 1.0f, 1.0f, 0.0f);
    solid_torus(1.0, 2.0);
    glPopMatrix();

    gfx.spin_angle = gfx.spin_angle + 1.0f;
}
