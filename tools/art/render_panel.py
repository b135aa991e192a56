# Renders the pictures of the face from a model of the unit, with Blender's Cycles on the CPU.
#
#   blender -b --factory-startup -noaudio -P tools/art/render_panel.py -- \
#       --scene build/art/prints/scene.json --out OUT [--only NAME]... [--frames 0,32,63] [--samples N] ...
#
# scene.json and the prints beside it come from `zq-art prints`: the geometry of every picture in the panel's art
# pixels, read through the same layout code as the face, and the flat inks of the unit (the panel's screen print,
# the meter's scale, the key caps' legends). This script builds the unit around them in millimetres, lights it as a
# product photograph with one key light and a fill, and renders the panel and each film strip.
#
# Film strips repeat one part in many states. Every frame is rendered with the same sampling pattern, and so is the
# part in a neutral state (the knob without its lines, the meter without its needle), at the same samples and again
# at many. A frame is the clean neutral render plus the difference between the frame and the neutral render at the
# same samples: where the frame does not differ from the neutral part the noise cancels exactly, and where it does
# the result is still the frame's own rendering. The meter's frames render only the area the needle and its shadow
# can reach.
#
# Cycles here has no denoiser (Debian builds it without Open Image Denoise), so the renders are smoothed by an
# edge-preserving filter of our own: a bilateral filter, which averages each pixel with neighbours of nearly the same
# colour and leaves printed edges and silhouettes alone. The panel is first smoothed along its brushing, where the
# grain runs. Noise would otherwise be most of what the pictures weigh.
import argparse
import json
import math
import os
import struct
import sys
import time
import zlib

import bmesh
import bpy
import numpy as np
from mathutils import Vector

# ----------------------------------------------------------------------------------------------------------------
# Arguments


def parse_args():
    argv = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    p = argparse.ArgumentParser(prog="render_panel.py")
    p.add_argument("--scene", required=True, help="scene.json written by zq-art prints")
    p.add_argument("--out", required=True, help="folder the pictures are written to")
    p.add_argument("--samples", type=int, default=32, help="samples per pixel of every frame")
    p.add_argument("--clean-samples", type=int, default=256, help="samples per pixel of the neutral parts")
    p.add_argument("--panel-samples", type=int, default=64, help="samples per pixel of the panel")
    p.add_argument("--only", action="append", default=[], help="render only this picture (file name); repeatable")
    p.add_argument("--frames", default="", help="render only these frames of each strip, e.g. 0,32,63 (a quick look)")
    p.add_argument("--percent", type=int, default=100, help="render at this share of the size (a quick look)")
    p.add_argument("--keep", action="store_true", help="keep each picture's pixels as .npy in the work folder")
    p.add_argument("--work", default="", help="folder for intermediate renders (default: beside scene.json)")
    return p.parse_args(argv)


ARGS = parse_args()
SCENE_DIR = os.path.dirname(os.path.abspath(ARGS.scene))
WORK = ARGS.work or os.path.join(SCENE_DIR, "renders")
os.makedirs(WORK, exist_ok=True)

with open(ARGS.scene, "rb") as f:
    raw = f.read(1 << 20)
SCENE = json.loads(raw)
if SCENE.get("format") != "zq.art.scene/1":
    sys.exit("render_panel: %s is not a scene written by zq-art prints" % ARGS.scene)

PANEL = SCENE["panel"]
W_PX, H_PX = PANEL["size"]
MM = 1.0 / PANEL["px_per_mm"]  # millimetres per art pixel
W_MM, H_MM = W_PX * MM, H_PX * MM


def to_mm(x, y):
    """Art pixels (y down, from the top left) to millimetres on the panel (y up, from the bottom left)."""
    return x * MM, (H_PX - y) * MM


def log(text):
    print(text, flush=True)


# ----------------------------------------------------------------------------------------------------------------
# Scene and render settings

KEY_DIRECTION = Vector((-0.40, 0.55, 0.73)).normalized()  # from the panel towards the key light: upper left, front
FILL_DIRECTION = Vector((0.05, 0.18, 1.0)).normalized()  # a broad fill from just above the camera


def reset_scene():
    bpy.ops.wm.read_factory_settings(use_empty=True)
    scene = bpy.context.scene
    scene.render.engine = "CYCLES"
    c = scene.cycles
    c.device = "CPU"
    c.use_adaptive_sampling = False
    c.use_denoising = False
    c.seed = 7
    c.use_animated_seed = False
    c.max_bounces = 4
    c.diffuse_bounces = 1
    c.glossy_bounces = 2
    c.transmission_bounces = 2
    c.transparent_max_bounces = 6
    c.caustics_reflective = False
    c.caustics_refractive = False
    c.blur_glossy = 1.0
    c.sample_clamp_indirect = 4.0
    if hasattr(c, "use_guiding"):
        c.use_guiding = False  # path guiding learns as it renders: the frames would not share one sampling pattern
    scene.render.threads_mode = "AUTO"
    scene.render.use_persistent_data = True
    scene.render.film_transparent = True
    scene.view_settings.view_transform = "Standard"
    scene.view_settings.look = "None"
    scene.view_settings.exposure = 0.0
    scene.render.image_settings.file_format = "OPEN_EXR"
    scene.render.image_settings.color_depth = "32"
    scene.render.image_settings.exr_codec = "ZIP"
    scene.render.image_settings.color_mode = "RGBA"
    scene.unit_settings.system = "NONE"

    world = bpy.data.worlds.new("studio")
    scene.world = world
    world.use_nodes = True
    nodes, links = world.node_tree.nodes, world.node_tree.links
    nodes.clear()
    # A dim studio, darker below the unit than towards the ceiling.
    out = nodes.new("ShaderNodeOutputWorld")
    bg = nodes.new("ShaderNodeBackground")
    coord = nodes.new("ShaderNodeTexCoord")
    sep = nodes.new("ShaderNodeSeparateXYZ")
    ramp = nodes.new("ShaderNodeValToRGB")
    ramp.color_ramp.elements[0].position = 0.47
    ramp.color_ramp.elements[0].color = (0.018, 0.018, 0.02, 1)
    ramp.color_ramp.elements[1].position = 0.56
    ramp.color_ramp.elements[1].color = (0.075, 0.075, 0.08, 1)
    links.new(coord.outputs["Generated"], sep.inputs[0])
    mapy = nodes.new("ShaderNodeMapRange")
    mapy.inputs["From Min"].default_value = -1.0
    mapy.inputs["From Max"].default_value = 1.0
    links.new(sep.outputs["Y"], mapy.inputs["Value"])
    links.new(mapy.outputs["Result"], ramp.inputs["Fac"])
    links.new(ramp.outputs["Color"], bg.inputs["Color"])
    bg.inputs["Strength"].default_value = 1.0
    links.new(bg.outputs[0], out.inputs[0])
    world.cycles_visibility.camera = False
    return scene


def add_lights(scene):
    centre = Vector((W_MM / 2, H_MM / 2, 0))
    for name, direction, distance, size, power in (
        ("key", KEY_DIRECTION, 700.0, 300.0, 4.0e6),
        ("fill", FILL_DIRECTION, 1100.0, 900.0, 2.1e6),
    ):
        light = bpy.data.lights.new(name, "AREA")
        light.shape = "DISK"
        light.size = size
        light.energy = power
        light.cycles.cast_shadow = True
        obj = bpy.data.objects.new(name, light)
        obj.location = centre + direction * distance
        obj.rotation_euler = (-direction).to_track_quat("-Z", "Y").to_euler()
        scene.collection.objects.link(obj)


def add_camera(scene):
    data = bpy.data.cameras.new("camera")
    data.type = "ORTHO"
    data.clip_start = 1.0
    data.clip_end = 1000.0
    cam = bpy.data.objects.new("camera", data)
    cam.rotation_euler = (0, 0, 0)
    scene.collection.objects.link(cam)
    scene.camera = cam
    return cam


def frame_camera(scene, rect_px, width, height):
    """Points the camera straight at an art-pixel rectangle, rendered at width x height pixels."""
    x, y, w, h = rect_px
    cx, cy = to_mm(x + w / 2, y + h / 2)
    cam = scene.camera
    cam.location = (cx, cy, 300.0)
    cam.data.ortho_scale = max(w, h) * MM
    cam.data.sensor_fit = "AUTO"
    scene.render.resolution_x = int(width)
    scene.render.resolution_y = int(height)
    scene.render.resolution_percentage = ARGS.percent
    scene.render.pixel_aspect_x = scene.render.pixel_aspect_y = 1.0


# ----------------------------------------------------------------------------------------------------------------
# Materials


def node_material(name):
    mat = bpy.data.materials.new(name)
    mat.use_nodes = True
    nt = mat.node_tree
    nt.nodes.clear()
    out = nt.nodes.new("ShaderNodeOutputMaterial")
    return mat, nt, out


def image_node(nt, file_name, extension="CLIP"):
    path = os.path.join(SCENE_DIR, file_name)
    img = bpy.data.images.load(path, check_existing=True)
    img.colorspace_settings.name = "sRGB"
    img.alpha_mode = "STRAIGHT"
    tex = nt.nodes.new("ShaderNodeTexImage")
    tex.image = img
    tex.interpolation = "Cubic"
    tex.extension = extension
    return tex


def mapped_coords(nt, scale, offset):
    """Object coordinates, scaled then moved: (x * sx + ox, y * sy + oy)."""
    coord = nt.nodes.new("ShaderNodeTexCoord")
    mapping = nt.nodes.new("ShaderNodeMapping")
    mapping.vector_type = "POINT"
    mapping.inputs["Scale"].default_value = (scale[0], scale[1], 1.0)
    # Mapping scales before it moves, so the offset is applied in scaled units.
    mapping.inputs["Location"].default_value = (offset[0], offset[1], 0.0)
    nt.links.new(coord.outputs["Object"], mapping.inputs["Vector"])
    return mapping.outputs["Vector"]


def op(nt, operation, a, b=None, clamp=False):
    node = nt.nodes.new("ShaderNodeMath")
    node.operation = operation
    node.use_clamp = clamp
    for i, v in enumerate((a, b)):
        if v is None:
            continue
        if isinstance(v, (int, float)):
            node.inputs[i].default_value = v
        else:
            nt.links.new(v, node.inputs[i])
    return node.outputs[0]


def mix_rgb(nt, fac, a, b):
    node = nt.nodes.new("ShaderNodeMixRGB")
    node.blend_type = "MIX"
    for socket, v in ((node.inputs["Fac"], fac), (node.inputs["Color1"], a), (node.inputs["Color2"], b)):
        if isinstance(v, (tuple, list)):
            socket.default_value = tuple(v) + ((1.0,) if len(v) == 3 else ())
        elif isinstance(v, (int, float)):
            socket.default_value = v
        else:
            nt.links.new(v, socket)
    return node.outputs[0]


def brushed_metal(name, colour, roughness, print_file=None, print_map=None, ink=(0.012, 0.012, 0.013)):
    """Aluminium brushed along x, with the streaks, long scratches and handling marks of a machined plate.
    print_map: (scale, offset) taking object coordinates in mm to the print's 0..1."""
    mat, nt, out = node_material(name)
    bsdf = nt.nodes.new("ShaderNodeBsdfPrincipled")
    bsdf.inputs["Metallic"].default_value = 1.0
    bsdf.inputs["Anisotropic"].default_value = 0.75
    tangent = nt.nodes.new("ShaderNodeTangent")
    tangent.direction_type = "RADIAL"
    tangent.axis = "Y"  # circles about the y axis run along x on the plate's face
    nt.links.new(tangent.outputs[0], bsdf.inputs["Tangent"])

    coord = nt.nodes.new("ShaderNodeTexCoord")
    # Brushing: noise stretched far along x.
    streak_map = nt.nodes.new("ShaderNodeMapping")
    streak_map.inputs["Scale"].default_value = (0.02, 6.0, 1.0)
    nt.links.new(coord.outputs["Object"], streak_map.inputs["Vector"])
    streak = nt.nodes.new("ShaderNodeTexNoise")
    streak.inputs["Scale"].default_value = 1.0
    streak.inputs["Detail"].default_value = 3.0
    streak.inputs["Roughness"].default_value = 0.65
    nt.links.new(streak_map.outputs[0], streak.inputs["Vector"])
    # Handling marks and anodising: slow mottling.
    mottle = nt.nodes.new("ShaderNodeTexNoise")
    mottle.inputs["Scale"].default_value = 0.035
    mottle.inputs["Detail"].default_value = 0.0
    nt.links.new(coord.outputs["Object"], mottle.inputs["Vector"])
    # Scratches: a few long thin lines at shallow angles.
    scratch_map = nt.nodes.new("ShaderNodeMapping")
    scratch_map.inputs["Rotation"].default_value = (0.0, 0.0, 0.21)
    scratch_map.inputs["Scale"].default_value = (0.01, 2.2, 1.0)
    nt.links.new(coord.outputs["Object"], scratch_map.inputs["Vector"])
    scratch = nt.nodes.new("ShaderNodeTexWave")
    scratch.wave_type = "BANDS"
    scratch.bands_direction = "Y"
    scratch.inputs["Scale"].default_value = 0.9
    scratch.inputs["Distortion"].default_value = 9.0
    scratch.inputs["Detail"].default_value = 0.0
    nt.links.new(scratch_map.outputs[0], scratch.inputs["Vector"])
    scratch_line = op(nt, "GREATER_THAN", scratch.outputs["Fac"], 0.985)

    rough = op(nt, "MULTIPLY_ADD", streak.outputs["Fac"], 0.16)
    bsdf_rough_node = rough.node
    bsdf_rough_node.inputs[2].default_value = roughness - 0.08
    rough = op(nt, "ADD", rough, op(nt, "MULTIPLY", mottle.outputs["Fac"], 0.06))
    rough = op(nt, "ADD", rough, op(nt, "MULTIPLY", scratch_line, 0.18), clamp=True)

    shade = op(nt, "MULTIPLY_ADD", streak.outputs["Fac"], 0.16)
    shade.node.inputs[2].default_value = 0.92
    base = nt.nodes.new("ShaderNodeMixRGB")
    base.blend_type = "MULTIPLY"
    base.inputs["Fac"].default_value = 1.0
    base.inputs["Color1"].default_value = tuple(colour) + (1.0,)
    nt.links.new(shade, base.inputs["Color2"])
    colour_out = base.outputs[0]

    bump = nt.nodes.new("ShaderNodeBump")
    bump.inputs["Strength"].default_value = 0.05
    bump.inputs["Distance"].default_value = 0.02
    nt.links.new(streak.outputs["Fac"], bump.inputs["Height"])
    nt.links.new(bump.outputs[0], bsdf.inputs["Normal"])

    metallic_out = None
    if print_file:
        tex = image_node(nt, print_file)
        nt.links.new(mapped_coords(nt, *print_map), tex.inputs["Vector"])
        alpha = tex.outputs["Alpha"]
        colour_out = mix_rgb(nt, alpha, colour_out, tex.outputs["Color"])
        metallic_out = op(nt, "SUBTRACT", 1.0, alpha)
        rough = mix_value(nt, alpha, rough, 0.42)
        nt.links.new(metallic_out, bsdf.inputs["Metallic"])
        spec = op(nt, "MULTIPLY", alpha, 0.5)
        nt.links.new(spec, bsdf.inputs["Specular"])
        # Screen-printed ink stands a little proud of the metal; its edges catch the light.
        relief = nt.nodes.new("ShaderNodeBump")
        relief.inputs["Strength"].default_value = 0.2
        relief.inputs["Distance"].default_value = 0.01
        nt.links.new(alpha, relief.inputs["Height"])
        nt.links.new(bump.outputs[0], relief.inputs["Normal"])
        nt.links.new(relief.outputs[0], bsdf.inputs["Normal"])

    nt.links.new(colour_out, bsdf.inputs["Base Color"])
    nt.links.new(rough, bsdf.inputs["Roughness"])
    nt.links.new(bsdf.outputs[0], out.inputs[0])
    return mat


def mix_value(nt, fac, a, b):
    """a where fac is 0, the number b where it is 1."""
    node = nt.nodes.new("ShaderNodeMapRange")
    node.clamp = False
    nt.links.new(fac, node.inputs["Value"])
    node.inputs["From Min"].default_value = 0.0
    node.inputs["From Max"].default_value = 1.0
    nt.links.new(a, node.inputs["To Min"])
    node.inputs["To Max"].default_value = b
    return node.outputs[0]


def plastic(name, colour, roughness=0.34, specular=0.5, spun=False, lines=None, print_file=None, print_map=None,
            print_roughness=0.5):
    """Moulded plastic. lines: rectangles (x0, x1, y0, y1) in object coordinates (mm) painted white. spun: concentric
    turning marks about the object's axis. print_file: an ink laid over it through print_map, as brushed_metal."""
    mat, nt, out = node_material(name)
    bsdf = nt.nodes.new("ShaderNodeBsdfPrincipled")
    bsdf.inputs["Base Color"].default_value = tuple(colour) + (1.0,)
    bsdf.inputs["Roughness"].default_value = roughness
    bsdf.inputs["Specular"].default_value = specular
    colour_out = None
    rough_out = None
    coord = nt.nodes.new("ShaderNodeTexCoord")
    sep = nt.nodes.new("ShaderNodeSeparateXYZ")
    nt.links.new(coord.outputs["Object"], sep.inputs[0])
    if spun:
        bsdf.inputs["Anisotropic"].default_value = 0.6
        radius = nt.nodes.new("ShaderNodeVectorMath")
        radius.operation = "LENGTH"
        comb = nt.nodes.new("ShaderNodeCombineXYZ")
        nt.links.new(sep.outputs["X"], comb.inputs["X"])
        nt.links.new(sep.outputs["Y"], comb.inputs["Y"])
        nt.links.new(comb.outputs[0], radius.inputs[0])
        rings = op(nt, "SINE", op(nt, "MULTIPLY", radius.outputs["Value"], 38.0))
        rough_out = op(nt, "MULTIPLY_ADD", rings, 0.05)
        rough_out.node.inputs[2].default_value = roughness
    if lines:
        paint = None
        for (x0, x1, y0, y1) in lines:
            inside = op(nt, "MULTIPLY",
                          op(nt, "MULTIPLY", op(nt, "GREATER_THAN", sep.outputs["X"], x0),
                               op(nt, "LESS_THAN", sep.outputs["X"], x1)),
                          op(nt, "MULTIPLY", op(nt, "GREATER_THAN", sep.outputs["Y"], y0),
                               op(nt, "LESS_THAN", sep.outputs["Y"], y1)))
            paint = inside if paint is None else op(nt, "MAXIMUM", paint, inside)
        colour_out = mix_rgb(nt, paint, colour, (0.78, 0.77, 0.72))
        rough_out = mix_value(nt, paint, rough_out if rough_out is not None else value_node(nt, roughness), 0.45)
    if print_file:
        tex = image_node(nt, print_file)
        nt.links.new(mapped_coords(nt, *print_map), tex.inputs["Vector"])
        colour_out = mix_rgb(nt, tex.outputs["Alpha"], colour_out if colour_out is not None else colour,
                             tex.outputs["Color"])
        rough_out = mix_value(nt, tex.outputs["Alpha"],
                              rough_out if rough_out is not None else value_node(nt, roughness), print_roughness)
    if colour_out is not None:
        nt.links.new(colour_out, bsdf.inputs["Base Color"])
    if rough_out is not None:
        nt.links.new(rough_out, bsdf.inputs["Roughness"])
    nt.links.new(bsdf.outputs[0], out.inputs[0])
    return mat


def windowed(mat, window):
    """Makes a material clear outside a rectangle of the panel (world millimetres): the needle's root runs under
    the bezel into the meter's housing, which the panel picture does not model."""
    nt = mat.node_tree
    out = next(n for n in nt.nodes if n.type == "OUTPUT_MATERIAL")
    surface = out.inputs["Surface"].links[0].from_socket
    geometry = nt.nodes.new("ShaderNodeNewGeometry")
    sep = nt.nodes.new("ShaderNodeSeparateXYZ")
    nt.links.new(geometry.outputs["Position"], sep.inputs[0])
    x0, y0, x1, y1 = window
    inside = op(nt, "MULTIPLY",
                op(nt, "MULTIPLY", op(nt, "GREATER_THAN", sep.outputs["X"], x0), op(nt, "LESS_THAN", sep.outputs["X"], x1)),
                op(nt, "MULTIPLY", op(nt, "GREATER_THAN", sep.outputs["Y"], y0), op(nt, "LESS_THAN", sep.outputs["Y"], y1)))
    clear = nt.nodes.new("ShaderNodeBsdfTransparent")
    mix = nt.nodes.new("ShaderNodeMixShader")
    nt.links.new(inside, mix.inputs[0])
    nt.links.new(clear.outputs[0], mix.inputs[1])
    nt.links.new(surface, mix.inputs[2])
    nt.links.new(mix.outputs[0], out.inputs["Surface"])
    return mat


def value_node(nt, v):
    node = nt.nodes.new("ShaderNodeValue")
    node.outputs[0].default_value = v
    return node.outputs[0]


def simple(name, colour, metallic=0.0, roughness=0.4, emission=None, strength=0.0, specular=0.5, anisotropic=0.0):
    mat, nt, out = node_material(name)
    bsdf = nt.nodes.new("ShaderNodeBsdfPrincipled")
    bsdf.inputs["Base Color"].default_value = tuple(colour) + (1.0,)
    bsdf.inputs["Metallic"].default_value = metallic
    bsdf.inputs["Roughness"].default_value = roughness
    bsdf.inputs["Specular"].default_value = specular
    bsdf.inputs["Anisotropic"].default_value = anisotropic
    if emission is not None:
        bsdf.inputs["Emission"].default_value = tuple(emission) + (1.0,)
        bsdf.inputs["Emission Strength"].default_value = strength
    nt.links.new(bsdf.outputs[0], out.inputs[0])
    return mat


def glass(name):
    """Meter glass: clear, reflecting a little at grazing angles; shadows pass through."""
    mat, nt, out = node_material(name)
    transparent = nt.nodes.new("ShaderNodeBsdfTransparent")
    glossy = nt.nodes.new("ShaderNodeBsdfGlossy")
    glossy.inputs["Roughness"].default_value = 0.12
    fresnel = nt.nodes.new("ShaderNodeFresnel")
    fresnel.inputs["IOR"].default_value = 1.52
    # Light passing in through the back of the pane (towards the scale) is not reflected back: a thin pane has no
    # total internal reflection, which a one-sided surface would otherwise give it.
    geometry = nt.nodes.new("ShaderNodeNewGeometry")
    front = op(nt, "SUBTRACT", 1.0, geometry.outputs["Backfacing"])
    mix = nt.nodes.new("ShaderNodeMixShader")
    nt.links.new(op(nt, "MULTIPLY", fresnel.outputs[0], front), mix.inputs[0])
    nt.links.new(transparent.outputs[0], mix.inputs[1])
    nt.links.new(glossy.outputs[0], mix.inputs[2])
    nt.links.new(mix.outputs[0], out.inputs[0])
    mat.blend_method = "BLEND"
    return mat


# ----------------------------------------------------------------------------------------------------------------
# Geometry


def mesh_object(name, verts, faces, material=None, smooth=True, location=(0, 0, 0)):
    mesh = bpy.data.meshes.new(name)
    mesh.from_pydata(verts, [], faces)
    # Every face outwards, whichever way a profile ran: the booleans need to know inside from outside.
    bm = bmesh.new()
    bm.from_mesh(mesh)
    bmesh.ops.remove_doubles(bm, verts=bm.verts, dist=1e-6)
    bmesh.ops.recalc_face_normals(bm, faces=bm.faces)
    bm.to_mesh(mesh)
    bm.free()
    mesh.update()
    if smooth:
        for p in mesh.polygons:
            p.use_smooth = True
    obj = bpy.data.objects.new(name, mesh)
    obj.location = location
    if material:
        obj.data.materials.append(material)
    bpy.context.scene.collection.objects.link(obj)
    return obj


def lathe(name, profile, segments=192, radius_of=None, material=None, location=(0, 0, 0)):
    """Turns a profile of (radius, z) points, outside in or inside out, about the z axis. radius_of(r, phi, i)
    may shape each ring (knurling). A profile starting or ending on the axis closes there."""
    verts, faces = [], []
    rings = []
    for i, (r, z) in enumerate(profile):
        if r <= 1e-6:
            rings.append([len(verts)])
            verts.append((0.0, 0.0, z))
            continue
        ring = []
        for s in range(segments):
            phi = 2 * math.pi * s / segments
            rr = radius_of(r, phi, i) if radius_of else r
            ring.append(len(verts))
            verts.append((rr * math.sin(phi), rr * math.cos(phi), z))
        rings.append(ring)
    for a, b in zip(rings, rings[1:]):
        if len(a) == 1 and len(b) == 1:
            continue
        for s in range(segments):
            t = (s + 1) % segments
            if len(a) == 1:
                faces.append((a[0], b[t], b[s]))
            elif len(b) == 1:
                faces.append((a[s], a[t], b[0]))
            else:
                faces.append((a[s], a[t], b[t], b[s]))
    return mesh_object(name, verts, faces, material, location=location)




def box(name, x0, y0, x1, y1, z0, z1, material=None, bevel=0.0, segments=3):
    verts = [(x0, y0, z0), (x1, y0, z0), (x1, y1, z0), (x0, y1, z0), (x0, y0, z1), (x1, y0, z1), (x1, y1, z1),
             (x0, y1, z1)]
    faces = [(0, 3, 2, 1), (4, 5, 6, 7), (0, 1, 5, 4), (1, 2, 6, 5), (2, 3, 7, 6), (3, 0, 4, 7)]
    obj = mesh_object(name, verts, faces, material, smooth=False)
    if bevel > 0:
        mod = obj.modifiers.new("bevel", "BEVEL")
        mod.width = bevel
        mod.segments = segments
        mod.limit_method = "NONE"
        for p in obj.data.polygons:
            p.use_smooth = True
        obj.data.use_auto_smooth = True
        obj.data.auto_smooth_angle = math.radians(35)
    return obj


def cut(target, cutter):
    mod = target.modifiers.new("cut_" + cutter.name, "BOOLEAN")
    mod.operation = "DIFFERENCE"
    mod.solver = "EXACT"
    mod.object = cutter
    cutter.hide_render = True
    cutter.hide_viewport = True
    return mod


def apply_modifiers(obj):
    bpy.context.view_layer.objects.active = obj
    for o in bpy.context.view_layer.objects:
        o.select_set(o == obj)
    for mod in list(obj.modifiers):
        bpy.ops.object.modifier_apply(modifier=mod.name)


def cylinder(name, r, z0, z1, x=0.0, y=0.0, segments=96, material=None):
    return lathe(name, [(0.0, z0), (r, z0), (r, z1), (0.0, z1)], segments, material=material, location=(x, y, 0))


# ----------------------------------------------------------------------------------------------------------------
# The unit


class Unit:
    def __init__(self):
        self.panel_parts = []  # everything the panel picture shows
        self.catchers = []  # surfaces that take the shadows of the parts drawn over the panel
        self.knobs = {}
        self.keys = {}
        self.lamps = {}
        self.meter = {}
        self.build_panel()
        self.build_meter()
        for file, strip in SCENE["strips"].items():
            if strip["kind"] == "knob":
                self.knobs[file] = self.build_knob(file, strip)
            elif strip["kind"] == "key":
                self.keys[file] = self.build_key(file, strip)
            elif strip["kind"] == "lamp":
                self.lamps[file] = self.build_lamp(file, strip)

    # The face plate with its pockets, holes and wells, the black window plate and the screws.
    def build_panel(self):
        thickness = 3.0
        plate = box("faceplate", 0.0, 0.0, W_MM, H_MM, -thickness, 0.0)
        plate.data.materials.append(
            brushed_metal("aluminium", (0.80, 0.81, 0.82), 0.30, PANEL["print"], ((1.0 / W_MM, 1.0 / H_MM), (0, 0))))
        floor = simple("well floor", (0.012, 0.012, 0.013), roughness=0.6)
        cutters = []

        # The window plate sits in a pocket a little below the face.
        px, py, pw, ph = PANEL["plate"]
        x0, y1 = to_mm(px, py)
        x1, y0 = to_mm(px + pw, py + ph)
        cutters.append(box("plate pocket", x0, y0, x1, y1, -0.5, 1.0, bevel=0.0))
        black = brushed_metal("black anodised", (0.030, 0.030, 0.033), 0.36)
        inset = box("window plate", x0 + 0.02, y0 + 0.02, x1 - 0.02, y1 - 0.02, -1.5, -0.45, black, bevel=0.25)
        self.panel_parts.append(inset)

        for c in SCENE["controls"]:
            file = c["strip"]
            kind = SCENE["strips"][file]["kind"]
            ex, ey, ew, eh = c["extent"]
            if kind == "knob":
                # A shallow turned recess under each knob.
                cx, cy = to_mm(*c["centre"])
                cutters.append(cylinder("recess " + c["id"], (c["radius"] + 4.0) * MM, -0.35, 1.0, cx, cy, 128))
            elif kind == "lamp":
                cx, cy = to_mm(ex + ew / 2, ey + eh / 2)
                r = (0.5 * ew + 3.0) * MM
                cutters.append(cylinder("hole " + c["id"], r, -2.5, 1.0, cx, cy, 64))
                disc = cylinder("hole floor " + c["id"], r + 0.2, -2.6, -2.4, cx, cy, 64, floor)
                self.panel_parts.append(disc)
                self.catchers.append(disc)
            elif kind == "key":
                wx, wy, ww, wh = c["well"]
                a, d = to_mm(wx, wy)
                b, e = to_mm(wx + ww, wy + wh)
                cutters.append(box("well " + c["id"], a, e, b, d, -6.0, 1.0, bevel=0.35))
                well = box("well floor " + c["id"], a - 0.2, e - 0.2, b + 0.2, d + 0.2, -6.2, -5.9, floor)
                self.panel_parts.append(well)
                self.catchers.append(well)

        for cutter in cutters:
            cut(plate, cutter)
        apply_modifiers(plate)
        for p in plate.data.polygons:
            p.use_smooth = False
        for cutter in cutters:
            bpy.data.objects.remove(cutter)
        self.panel_parts.append(plate)
        self.catchers.append(plate)
        self.catchers.append(inset)

        # Oval-head screws in bright zinc, their slots cut across the dome.
        steel = simple("screw zinc", (0.66, 0.66, 0.68), metallic=1.0, roughness=0.34, anisotropic=0.3)
        for s in PANEL["screws"]:
            cx, cy = to_mm(*s["centre"])
            r = s["radius"] * MM
            head = lathe("screw", [(0.0, 0.0), (r, 0.0), (r, 0.08), (0.97 * r, 0.22), (0.85 * r, 0.40),
                                   (0.6 * r, 0.52), (0.3 * r, 0.58), (0.0, 0.60)], 96, material=steel,
                         location=(cx, cy, -0.02))
            slot = box("slot", -1.2 * r, -0.10 * r, 1.2 * r, 0.10 * r, 0.22, 2.0)
            slot.location = (cx, cy, 0.0)
            slot.rotation_euler = (0, 0, -math.radians(s["slot"]))
            cut(head, slot)
            apply_modifiers(head)
            bpy.data.objects.remove(slot)
            self.panel_parts.append(head)

    # The meter: a moulded bezel, the paper scale set back behind glass, and the needle.
    def build_meter(self):
        file, strip = next((f, s) for f, s in SCENE["strips"].items() if s["kind"] == "vu")
        control = next(c for c in SCENE["controls"] if c["strip"] == file)
        ex, ey, ew, eh = control["extent"]
        k = strip["art_per_pixel"]  # art pixels per frame pixel
        fmm = k * MM  # millimetres per frame pixel

        def frame_mm(x, y):
            return to_mm(ex + x * k, ey + y * k)

        x0, y1 = frame_mm(0, 0)
        x1, y0 = frame_mm(*strip["frame_size"])
        wx, wy, ww, wh = strip["window"]
        a, d = frame_mm(wx, wy)
        b, e = frame_mm(wx + ww, wy + wh)

        moulding = plastic("bezel plastic", (0.018, 0.018, 0.02), roughness=0.42)
        bezel = box("bezel", x0, y0, x1, y1, -0.45, 3.4, bevel=1.4, segments=4)
        window = box("window", a, e, b, d, 0.3, 7.0, bevel=0.0)
        apply_modifiers(bezel)
        cut(bezel, window)
        apply_modifiers(bezel)
        bpy.data.objects.remove(window)
        bezel.data.materials.append(moulding)

        sx, sy = strip["frame_size"]
        scale = (1.0 / (sx * fmm), 1.0 / (sy * fmm))
        paper_mat = plastic("meter paper", (0.95, 0.83, 0.55), roughness=0.7, specular=0.25,
                            print_file=strip["print"], print_map=(scale, (-x0 * scale[0], -y0 * scale[1])),
                            print_roughness=0.55)
        paper = box("paper", a - 0.5, e - 0.5, b + 0.5, d + 0.5, 0.1, 0.6, paper_mat)
        # The paper's print is laid in its frame: object coordinates are world millimetres (the box is built in
        # place), and the frame's bottom left is its origin.

        # The pane bows a little, as a pressed window does, so that the studio reflects across it.
        cols, rows = 8, 24
        verts, faces = [], []
        for j in range(rows + 1):
            for i in range(cols + 1):
                u, v = i / cols, j / rows
                verts.append((a - 0.3 + u * (b - a + 0.6), e - 0.3 + v * (d - e + 0.6),
                              1.4 + 1.5 * (1.0 - (2.0 * v - 1.0) ** 2)))
        for j in range(rows):
            for i in range(cols):
                n = j * (cols + 1) + i
                faces.append((n, n + 1, n + cols + 2, n + cols + 1))
        glass_pane = mesh_object("glass", verts, faces, glass("meter glass"))
        if glass_pane.data.polygons[0].normal.z < 0:
            glass_pane.data.flip_normals()

        pivot_x, pivot_y = frame_mm(*strip["pivot"])
        length = strip["needle"] * fmm
        needle_mat = windowed(plastic("needle", (0.01, 0.01, 0.01), roughness=0.5), (a, e, b, d))
        w0, w1 = 2.2 * fmm, 1.0 * fmm
        needle = mesh_object("needle", [(-w0, 0, 0), (w0, 0, 0), (w1, length, 0), (-w1, length, 0),
                                        (-w0, 0, 0.15), (w0, 0, 0.15), (w1, length, 0.15), (-w1, length, 0.15)],
                             [(0, 3, 2, 1), (4, 5, 6, 7), (0, 1, 5, 4), (1, 2, 6, 5), (2, 3, 7, 6), (3, 0, 4, 7)],
                             needle_mat, smooth=False, location=(pivot_x, pivot_y, 1.1))
        self.meter = dict(file=file, strip=strip, extent=control["extent"], needle=needle,
                          parts=[bezel, paper, glass_pane, needle])
        self.panel_parts += [bezel, paper, glass_pane, needle]

    def set_needle(self, degrees):
        self.meter["needle"].rotation_euler = (0, 0, -math.radians(degrees))

    def build_knob(self, file, strip):
        R = strip["skirt_radius"] * strip["art_per_pixel"] * MM
        skirt_top, cap_r, cap_h = 2.4, 0.655 * R, 0.5 * R
        knob_plastic_lines = [
            # The pointer on the cap and the line on the skirt, both at 12 o'clock before the knob turns.
            (-0.017 * R, 0.017 * R, 0.11 * R, 0.50 * R),
            (-0.021 * R, 0.021 * R, 0.745 * R, 0.955 * R),
        ]
        body = plastic("knob " + file, (0.016, 0.016, 0.017), roughness=0.30, spun=True, lines=knob_plastic_lines)
        plain = plastic("knob plain " + file, (0.016, 0.016, 0.017), roughness=0.30, spun=True)
        profile = [(0.0, 0.02), (R, 0.02), (R, 0.55), (0.985 * R, 0.95), (0.93 * R, 1.35), (0.70 * R, skirt_top),
                   (0.69 * R, skirt_top + 0.05),
                   # the cap, knurled between these two rings
                   (cap_r, skirt_top + 0.2), (cap_r, skirt_top + cap_h - 0.9),
                   (cap_r - 0.35, skirt_top + cap_h - 0.25), (cap_r - 0.9, skirt_top + cap_h),
                   (0.5 * cap_r, skirt_top + cap_h + 0.08), (0.0, skirt_top + cap_h + 0.1)]
        knurl_rings = {7, 8}
        ridges = 48

        def knurl(r, phi, i):
            if i not in knurl_rings:
                return r
            # Ridges with flat valleys: a rounded triangle wave.
            t = (phi * ridges / (2 * math.pi)) % 1.0
            return r - 0.32 * (1.0 - abs(2.0 * t - 1.0)) ** 1.6

        obj = lathe("knob " + file, profile, ridges * 8, knurl, body)
        obj.data.materials.append(plain)
        obj.hide_render = True
        return dict(obj=obj, strip=strip, body=body, plain=plain)

    def build_key(self, file, strip):
        k = strip["art_per_pixel"]
        fmm = k * MM
        cx, cy, cw, ch = strip["cap"]
        w, h = cw * fmm, ch * fmm
        # The cap is built about its own centre; its print is laid in frame coordinates, so the mapping moves the
        # frame's bottom left to the origin.
        fx0 = -(cx + cw / 2) * fmm
        fy0 = -(strip["frame_size"][1] - (cy + ch / 2)) * fmm
        sc = 1.0 / (strip["frame_size"][0] * fmm), 1.0 / (strip["frame_size"][1] * fmm)
        cap_plastic = plastic("key " + file, (0.02, 0.02, 0.022), roughness=0.38, print_file=strip["print"],
                              print_map=(sc, (-fx0 * sc[0], -fy0 * sc[1])), print_roughness=0.5)
        cap = box("key " + file, -w / 2, -h / 2, w / 2, h / 2, -6.0, 0.0, cap_plastic, bevel=0.9, segments=4)
        lx, ly, lw, lh = strip["lamp"]
        lamp_x = (lx + lw / 2 - (cx + cw / 2)) * fmm
        lamp_y = -(ly + lh / 2 - (cy + ch / 2)) * fmm
        lit = simple("key lamp lit " + file, (1.0, 0.55, 0.08), roughness=0.15, emission=(1.0, 0.36, 0.02),
                     strength=1.0)
        unlit = simple("key lamp " + file, (0.10, 0.045, 0.006), roughness=0.12, specular=0.6)
        lens = box("key lamp " + file, lamp_x - lw * fmm / 2, lamp_y - lh * fmm / 2, lamp_x + lw * fmm / 2,
                   lamp_y + lh * fmm / 2, -0.3, 0.08, unlit, bevel=0.15, segments=2)
        lens.parent = cap
        cap.hide_render = lens.hide_render = True
        return dict(cap=cap, lens=lens, lit=lit, unlit=unlit, strip=strip)

    def build_lamp(self, file, strip):
        k = strip["art_per_pixel"]
        fmm = k * MM
        fw, fh = strip["frame_size"]
        outer = (0.5 * min(fw, fh) - 1.5) * fmm
        lens_r = 0.66 * outer
        chrome = simple("chrome " + file, (0.86, 0.86, 0.88), metallic=1.0, roughness=0.12)
        bezel = lathe("lamp bezel " + file, [(0.0, 0.0), (outer, 0.0), (outer, 0.3), (0.96 * outer, 0.75),
                                              (0.85 * outer, 1.0), (lens_r + 0.25, 1.0), (lens_r + 0.1, 0.6),
                                              (lens_r, 0.55)], 96, material=chrome)
        colour = tuple(int(strip["colour"][i:i + 2], 16) / 255.0 for i in (1, 3, 5))
        lin = tuple(c ** 2.2 for c in colour)
        lit = simple("lens lit " + file, lin, roughness=0.08, emission=lin, strength=1.0, specular=0.6)
        unlit = simple("lens " + file, tuple(c * 0.08 for c in lin), roughness=0.08, specular=0.6)
        steps = 10
        profile = [(lens_r, 0.55)] + [
            (lens_r * math.cos(0.5 * math.pi * i / steps), 0.55 + 0.55 * lens_r * math.sin(0.5 * math.pi * i / steps))
            for i in range(1, steps + 1)]
        lens = lathe("lamp lens " + file, profile, 96, material=unlit)
        bezel.hide_render = lens.hide_render = True
        return dict(bezel=bezel, lens=lens, lit=lit, unlit=unlit, strip=strip)


# ----------------------------------------------------------------------------------------------------------------
# Rendering


def render(scene, samples, name):
    scene.cycles.samples = samples
    path = os.path.join(WORK, name + ".exr")
    scene.render.filepath = path
    bpy.ops.render.render(write_still=True)
    img = bpy.data.images.load(path)
    w, h = img.size
    pixels = np.empty(w * h * 4, dtype=np.float32)
    img.pixels.foreach_get(pixels)
    bpy.data.images.remove(img)
    os.remove(path)
    # Blender's rows run bottom up.
    return pixels.reshape(h, w, 4)[::-1].copy()


def bilateral(premultiplied, radius, spatial, colour, along_x=False):
    """Edge-preserving smoothing of a premultiplied linear RGBA picture. Neighbours within radius pixels are weighted
    by distance (spatial, in pixels) and by how far their colour lies from the pixel's own (colour, in 8-bit sRGB
    levels), so that edges stronger than a few times `colour` stay sharp. along_x: neighbours on the same row only."""
    guide = to_8bit(premultiplied).astype(np.float32)
    h, w = guide.shape[:2]
    pad = ((0, 0) if along_x else (radius, radius), (radius, radius), (0, 0))
    pictures = np.pad(premultiplied, pad, mode="edge")
    guides = np.pad(guide, pad, mode="edge")
    total = np.zeros_like(premultiplied)
    weights = np.zeros((h, w, 1), dtype=np.float32)
    oy = 0 if along_x else radius
    for dy in ([0] if along_x else range(-radius, radius + 1)):
        for dx in range(-radius, radius + 1):
            near = guides[oy + dy:oy + dy + h, radius + dx:radius + dx + w]
            distance = np.square(near - guide).mean(axis=-1, keepdims=True)
            weight = np.exp(-(dx * dx + dy * dy) / (2.0 * spatial * spatial) - distance / (2.0 * colour * colour))
            total += weight * pictures[oy + dy:oy + dy + h, radius + dx:radius + dx + w]
            weights += weight
    return (total / weights).astype(np.float32)


def clean_up(premultiplied):
    """The smoothing for a render that is kept whole: strong, then fine."""
    return bilateral(bilateral(premultiplied, 4, 3.0, 12.0), 2, 1.5, 6.0)


def set_catchers(unit, on):
    """Turns the panel's surfaces into shadow catchers, or back. A catcher only gives the share of light a part
    takes away, so while catching it wears a plain finish of the same tone and gloss, which renders faster and keeps
    the panel's print out of the parts' pictures."""
    if not hasattr(unit, "plain_catcher"):
        unit.plain_catcher = simple("catcher", (0.80, 0.81, 0.82), metallic=1.0, roughness=0.30, anisotropic=0.75)
        unit.finishes = {obj.name: list(obj.data.materials) for obj in unit.catchers}
    for obj in unit.catchers:
        obj.is_shadow_catcher = on
        for i in range(len(obj.data.materials)):
            obj.data.materials[i] = unit.plain_catcher if on else unit.finishes[obj.name][i]


def show_only(unit, objects):
    keep = set(objects)
    for obj in bpy.context.scene.objects:
        if obj.type == "MESH":
            obj.hide_render = obj not in keep


def to_8bit(premultiplied):
    """Scene-linear premultiplied RGBA to 8-bit sRGB with straight alpha."""
    rgb = premultiplied[..., :3]
    alpha = np.clip(premultiplied[..., 3:4], 0.0, 1.0)
    straight = np.where(alpha > 1e-6, rgb / np.maximum(alpha, 1e-6), 0.0)
    straight = np.clip(straight, 0.0, 1.0)
    srgb = np.where(straight <= 0.0031308, 12.92 * straight, 1.055 * np.power(straight, 1 / 2.4) - 0.055)
    out = np.concatenate([srgb, alpha], axis=-1)
    return np.clip(np.rint(out * 255.0), 0, 255).astype(np.uint8)


def write_png(path, rgba8, opaque=False):
    """A plain PNG writer: RGBA (or RGB when opaque), each row filtered the way that packs it best."""
    data = rgba8[..., :3] if opaque else rgba8
    if ARGS.keep:
        np.save(os.path.join(WORK, os.path.basename(path) + ".npy"), data)
    h, w, channels = data.shape
    bpp = channels
    rows = []
    prev = np.zeros((w * bpp,), dtype=np.int16)
    for y in range(h):
        row = data[y].reshape(-1).astype(np.int16)
        left = np.concatenate([np.zeros(bpp, np.int16), row[:-bpp]])
        upleft = np.concatenate([np.zeros(bpp, np.int16), prev[:-bpp]])
        p = left + prev - upleft
        pa, pb, pc = np.abs(p - left), np.abs(p - prev), np.abs(p - upleft)
        paeth = np.where((pa <= pb) & (pa <= pc), left, np.where(pb <= pc, prev, upleft))
        candidates = [row, row - left, row - prev, row - ((left + prev) >> 1), row - paeth]
        best = min(range(5), key=lambda i: int(np.abs(((candidates[i] + 128) % 256) - 128).sum()))
        rows.append(bytes([best]) + ((candidates[best]) % 256).astype(np.uint8).tobytes())
        prev = row
    raw = b"".join(rows)

    def chunk(tag, payload):
        return struct.pack(">I", len(payload)) + tag + payload + struct.pack(">I", zlib.crc32(tag + payload))

    colour_type = 2 if opaque else 6
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, colour_type, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    tmp = path + ".part"
    with open(tmp, "wb") as f:
        f.write(png)
    os.replace(tmp, path)


def wanted(name):
    return not ARGS.only or name in ARGS.only


def strip_frames(count):
    if not ARGS.frames:
        return list(range(count))
    return sorted({min(count - 1, int(i)) for i in ARGS.frames.split(",")})


def frame_angle(strip, index):
    n = strip["count"]
    return strip["angle_first"] + (strip["angle_last"] - strip["angle_first"]) * index / max(1, n - 1)


def render_strip(scene, name, count, samples, set_state, set_neutral, region=None):
    """Renders count frames; see the top of this file for how the neutral renders keep them clean.
    region(i), when given, is the part of frame i (left, top, right, bottom in pixels) outside which the frame
    cannot differ from the neutral part; only that part is rendered."""
    started = time.time()
    set_neutral()
    clean = render(scene, ARGS.clean_samples, name + "-clean")
    noisy_neutral = render(scene, samples, name + "-neutral")
    fh, fw = clean.shape[:2]
    frames = strip_frames(count)
    out = np.zeros((fh * count, fw, 4), dtype=np.uint8)
    for i in frames:
        set_state(i)
        if region is None:
            change = render(scene, samples, "%s-%d" % (name, i)) - noisy_neutral
        else:
            x0, y0, x1, y1 = region(i)
            x0, y0 = max(0, int(x0 * fw / scene.render.resolution_x)), max(0, int(y0 * fh / scene.render.resolution_y))
            x1 = min(fw, int(math.ceil(x1 * fw / scene.render.resolution_x)))
            y1 = min(fh, int(math.ceil(y1 * fh / scene.render.resolution_y)))
            # Cycles renders whole pixels inside the border; a two-pixel margin keeps its edge out of the part used.
            scene.render.use_border = True
            scene.render.use_crop_to_border = False
            scene.render.border_min_x, scene.render.border_max_x = max(0, x0 - 2) / fw, min(fw, x1 + 2) / fw
            scene.render.border_min_y, scene.render.border_max_y = 1 - min(fh, y1 + 2) / fh, 1 - max(0, y0 - 2) / fh
            noisy = render(scene, samples, "%s-%d" % (name, i))
            scene.render.use_border = False
            change = np.zeros_like(clean)
            change[y0:y1, x0:x1] = noisy[y0:y1, x0:x1] - noisy_neutral[y0:y1, x0:x1]
        frame = clean + change
        frame[..., 3] = np.clip(frame[..., 3], 0.0, 1.0)
        frame[..., :3] = np.clip(frame[..., :3], 0.0, None)
        # Every frame is smoothed alike, so that nothing flickers from one to the next.
        frame = clean_up(frame)
        out[i * fh:(i + 1) * fh] = to_8bit(frame)
        log("  %s frame %d/%d  %.0f s" % (name, i + 1, count, time.time() - started))
    return out


def main():
    t0 = time.time()
    scene = reset_scene()
    add_lights(scene)
    add_camera(scene)
    unit = Unit()
    log("render_panel: the unit is built (%.1f s)" % (time.time() - t0))
    done = []

    def finish(file, pixels, started, opaque=False):
        write_png(os.path.join(ARGS.out, file), pixels, opaque)
        done.append(file)
        log("render_panel: %s %d x %d in %.0f s" % (file, pixels.shape[1], pixels.shape[0], time.time() - started))

    # The panel: the plate, the meter at rest, no knobs, keys or lamps (they are drawn over it).
    name = PANEL["file"]
    if wanted(name):
        started = time.time()
        show_only(unit, unit.panel_parts)
        set_catchers(unit, False)
        scene.render.film_transparent = False
        unit.set_needle(unit.meter["strip"]["angle_rest"])
        frame_camera(scene, (0, 0, W_PX, H_PX), W_PX, H_PX)
        picture = render(scene, ARGS.panel_samples, "panel")
        picture[..., 3] = 1.0
        picture = bilateral(bilateral(picture, 10, 100.0, 8.0, along_x=True), 2, 1.5, 4.0)
        finish(name, to_8bit(picture), started, opaque=True)
    scene.render.film_transparent = True

    # The meter: the bezel, scale, glass and needle; the plate around it is already in the panel picture.
    m = unit.meter
    if wanted(m["file"]):
        started = time.time()
        show_only(unit, m["parts"])
        strip = m["strip"]
        frame_camera(scene, m["extent"], *strip["frame_size"])
        needle = m["needle"]

        def neutral():
            needle.hide_render = True

        def state(i):
            needle.hide_render = False
            unit.set_needle(frame_angle(strip, i))

        def needle_area(i):
            # The needle from the pivot to its tip, with room for its shadow and soft edges.
            (px, py), length = strip["pivot"], strip["needle"]
            a = math.radians(frame_angle(strip, i))
            tx, ty = px + length * math.sin(a), py - length * math.cos(a)
            wx, wy, ww, wh = strip["window"]
            margin = 16
            return (max(wx, min(px, tx)) - margin, max(wy, min(py, ty)) - margin,
                    min(wx + ww, max(px, tx)) + margin, min(wy + wh, max(py, ty)) + margin)

        pixels = render_strip(scene, "meter", strip["count"], ARGS.samples, state, neutral, needle_area)
        finish(m["file"], pixels, started)

    # Knobs, keys and lamps stand on the panel and throw their shadows on it: the panel catches them.
    set_catchers(unit, True)
    for file, knob in unit.knobs.items():
        if not wanted(file):
            continue
        started = time.time()
        strip = knob["strip"]
        obj = knob["obj"]
        control = next(c for c in SCENE["controls"] if c["strip"] == file)
        # The strip's frame is laid around the knob's centre; the knob stands at the first knob that uses it.
        k = strip["art_per_pixel"]
        cx, cy = control["centre"]
        fx, fy = strip["centre_in_frame"]
        fw, fh = strip["frame_size"]
        extent = (cx - k * fx, cy - k * fy, fw * k, fh * k)
        obj.location = (*to_mm(cx, cy), 0.0)
        show_only(unit, unit.catchers + [obj])
        frame_camera(scene, extent, fw, fh)

        def neutral():
            obj.rotation_euler = (0, 0, 0)
            obj.material_slots[0].material = knob["plain"]

        def state(i):
            obj.material_slots[0].material = knob["body"]
            obj.rotation_euler = (0, 0, -math.radians(frame_angle(strip, i)))

        pixels = render_strip(scene, file.rsplit(".", 1)[0], strip["count"], ARGS.samples, state, neutral)
        finish(file, pixels, started)

    def render_states(file, parts, set_state):
        """A strip of a few states (a key up and down, a lamp off and on), each rendered whole and clean."""
        strip = SCENE["strips"][file]
        control = next(c for c in SCENE["controls"] if c["strip"] == file)
        frames = []
        for state in range(strip["count"]):
            set_state(control, strip, state)
            show_only(unit, unit.catchers + parts)
            frame_camera(scene, control["extent"], *strip["frame_size"])
            frames.append(to_8bit(clean_up(render(scene, ARGS.clean_samples // 2, "%s-%d" % (file, state)))))
        return np.concatenate(frames)

    def set_key(key, control, strip, state):
        # Pressed, the cap sits deeper and a little lower right, and its lamp is lit.
        pressed = state > 0
        k = strip["art_per_pixel"]
        ex, ey, _, _ = control["extent"]
        cx, cy, cw, ch = strip["cap"]
        dx, dy = (1.0, 3.0) if pressed else (0.0, 0.0)
        px, py = to_mm(ex + (cx + cw / 2 + dx) * k, ey + (cy + ch / 2 + dy) * k)
        key["cap"].location = (px, py, 1.2 if pressed else 2.5)
        key["lens"].data.materials[0] = key["lit"] if pressed else key["unlit"]

    def set_lamp(lamp, control, strip, state):
        ex, ey, ew, eh = control["extent"]
        lamp["bezel"].location = lamp["lens"].location = (*to_mm(ex + ew / 2, ey + eh / 2), 0.0)
        lamp["lens"].data.materials[0] = lamp["lit"] if state > 0 else lamp["unlit"]

    for file, key in unit.keys.items():
        if wanted(file):
            started = time.time()
            pixels = render_states(file, [key["cap"], key["lens"]], lambda *a, key=key: set_key(key, *a))
            finish(file, pixels, started)

    for file, lamp in unit.lamps.items():
        if wanted(file):
            started = time.time()
            pixels = render_states(file, [lamp["bezel"], lamp["lens"]], lambda *a, lamp=lamp: set_lamp(lamp, *a))
            finish(file, pixels, started)

    log("render_panel: %d pictures in %.0f s" % (len(done), time.time() - t0))


main()
