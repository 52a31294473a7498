#!/usr/bin/env python3
"""Makes the sample of the owner's settings that the program carries until a community puts its own in
resources/.

It writes resources/owner-settings.json: JSON with CRLF line ends and two-space indentation holding the
server's key layout (62 binds of the game's own keys, 5 of them unbound, and 80 binds of mods' keys, 66 of
them unbound), four resource pack entries, a shader pack option text of nine lines and fourteen mod
configuration files. Every key, option and setting in it is made up here; none is taken from a mod.

  gen_owner_settings.py [--out FILE] [--check]

--check exits 1 when FILE differs from what the generator makes.
"""
import argparse
import json
import pathlib
import sys

UNBOUND = "key.keyboard.unknown"

# The game's own keys as the server plays them: the keys the setup knows, then the debug keys.
GAME_BINDS = [
    ("key.attack", "key.mouse.left"),
    ("key.use", "key.mouse.right"),
    ("key.forward", "key.keyboard.w"),
    ("key.left", "key.keyboard.a"),
    ("key.back", "key.keyboard.s"),
    ("key.right", "key.keyboard.d"),
    ("key.jump", "key.keyboard.space"),
    ("key.sneak", "key.keyboard.left.shift"),
    ("key.sprint", "key.keyboard.r"),
    ("key.drop", "key.keyboard.q"),
    ("key.inventory", "key.keyboard.e"),
    ("key.chat", "key.keyboard.t"),
    ("key.playerlist", "key.keyboard.tab"),
    ("key.pickItem", "key.mouse.middle"),
    ("key.command", "key.keyboard.slash"),
    ("key.friends", "key.keyboard.o"),
    ("key.socialInteractions", "key.keyboard.p"),
    ("key.toggleGui", "key.keyboard.f1"),
    ("key.toggleSpectatorShaderEffects", "key.keyboard.f4"),
    ("key.screenshot", "key.keyboard.f2"),
    ("key.togglePerspective", "key.keyboard.f5"),
    ("key.smoothCamera", UNBOUND),
    ("key.fullscreen", "key.keyboard.f11"),
    ("key.spectatorOutlines", UNBOUND),
    ("key.spectatorHotbar", "key.mouse.middle"),
    ("key.swapOffhand", "key.keyboard.f"),
    ("key.saveToolbarActivator", UNBOUND),
    ("key.loadToolbarActivator", UNBOUND),
    ("key.advancements", "key.keyboard.l"),
    ("key.quickActions", UNBOUND),
] + [(f"key.hotbar.{n}", f"key.keyboard.{n}") for n in range(1, 10)] + [
    ("key.debug.overlay", "key.keyboard.f3"),
    ("key.debug.modifier", "key.keyboard.f3"),
    ("key.debug.crash", "key.keyboard.c"),
    ("key.debug.reloadChunk", "key.keyboard.a"),
    ("key.debug.showHitboxes", "key.keyboard.b"),
    ("key.debug.copyLocation", "key.keyboard.c"),
    ("key.debug.clearChat", "key.keyboard.d"),
    ("key.debug.showChunkBorders", "key.keyboard.g"),
    ("key.debug.advancedTooltips", "key.keyboard.h"),
    ("key.debug.copyRecreateCommand", "key.keyboard.i"),
    ("key.debug.spectate", "key.keyboard.n"),
    ("key.debug.switchGameMode", "key.keyboard.f4"),
    ("key.debug.debugOptions", "key.keyboard.f6"),
    ("key.debug.focusPause", "key.keyboard.p"),
    ("key.debug.dumpDynamicTextures", "key.keyboard.s"),
    ("key.debug.reloadResourcePacks", "key.keyboard.t"),
    ("key.debug.profiling", "key.keyboard.l"),
    ("key.debug.dumpVersion", "key.keyboard.v"),
    ("key.debug.profilingChart", "key.keyboard.1"),
    ("key.debug.fpsCharts", "key.keyboard.2"),
    ("key.debug.networkCharts", "key.keyboard.3"),
    ("key.debug.lightmapTexture", "key.keyboard.4"),
    ("key.debug.chunkSectionPaths", "key.keyboard.5"),
]

# Mods' keys: those the server binds, the rest left unbound so they clash with nothing.
MOD_KEYS_BOUND = {
    "zoomify.key.zoom": "key.keyboard.c",
    "key.journeymap.map_toggle_alt": "key.keyboard.j",
    "key.journeymap.minimap_toggle_alt": "key.keyboard.m",
    "key.journeymap.create_waypoint": "key.keyboard.b",
    "key.voice_chat": "key.keyboard.v",
    "key.push_to_talk": "key.keyboard.caps.lock",
    "key.mute_microphone": "key.keyboard.k",
    "recipes.key.show_recipes": "key.keyboard.u",
    "recipes.key.show_uses": "key.keyboard.y",
    "recipes.key.toggle_overlay": "key.keyboard.o",
    "iris.keybind.toggleShaders": "key.keyboard.z",
    "iris.keybind.shaderPackSelection": "key.keyboard.x",
    "glowline.key.toggle": "key.keyboard.g",
    "modmenu.key.open_menu": "key.keyboard.period",
}

MOD_KEYS = [
    # recipe viewer
    "recipes.key.show_recipes", "recipes.key.show_uses", "recipes.key.toggle_overlay",
    "recipes.key.toggle_cheat_mode", "recipes.key.bookmark", "recipes.key.focus_search",
    "recipes.key.previous_page", "recipes.key.next_page", "recipes.key.previous_category",
    "recipes.key.next_category", "recipes.key.copy_recipe_id", "recipes.key.toggle_display_mode",
    "recipes.key.export_recipe_image", "recipes.key.hide_hovered_entry", "recipes.key.favorite_entry",
    "recipes.key.undo_cheat",
    # map
    "key.journeymap.map_toggle_alt", "key.journeymap.minimap_toggle_alt", "key.journeymap.create_waypoint",
    "key.journeymap.zoom_in", "key.journeymap.zoom_out", "key.journeymap.minimap_type",
    "key.journeymap.minimap_preset", "key.journeymap.toggle_waypoints", "key.journeymap.fullscreen_waypoints",
    "key.journeymap.chat_position", "key.journeymap.fullscreen_options_menu",
    "key.journeymap.fullscreen_chat_position", "key.journeymap.fullscreen_create_waypoint",
    "key.journeymap.fullscreen_north", "key.journeymap.fullscreen_south", "key.journeymap.fullscreen_east",
    "key.journeymap.fullscreen_west", "key.journeymap.fullscreen.disable_buttons",
    "key.journeymap.toggle_entity_names", "key.journeymap.toggle_render_waypoints",
    "key.journeymap.fullscreen_follow_player",
    # shader mod
    "iris.keybind.reload", "iris.keybind.toggleShaders", "iris.keybind.shaderPackSelection",
    "iris.keybind.wireframe",
    # voice chat
    "key.voice_chat", "key.push_to_talk", "key.whisper", "key.mute_microphone", "key.disable_voice_chat",
    "key.hide_icons", "key.voice_chat_settings", "key.voice_chat_group", "key.voice_chat_adjust_volumes",
    "key.voice_chat_toggle_recording",
    # zoom
    "zoomify.key.zoom", "zoomify.key.zoom.secondary", "zoomify.key.zoom.reset", "zoomify.key.zoom.in",
    "zoomify.key.zoom.out",
    # armour display
    "ukus_armor_hud.key.toggle", "ukus_armor_hud.key.cycle_position", "ukus_armor_hud.key.settings",
    # dynamic lighting
    "glowline.key.toggle", "glowline.key.toggle_entities", "glowline.key.toggle_blocks",
    "glowline.key.settings", "glowline.key.cycle_mode",
    # entity culling
    "entityculling.key.toggle", "entityculling.key.toggle_boxes", "entityculling.key.stats", "entityculling.key.reload",
    # frame rate
    "fpscap.key.toggle", "fpscap.key.cycle_limit", "fpscap.key.show_graph", "fpscap.key.unlock_menu",
    "fpscap.key.battery_mode", "fpscap.key.idle_mode",
    # mod menu
    "modmenu.key.open_menu", "modmenu.key.open_config", "modmenu.key.toggle_badges",
    "modmenu.key.search", "modmenu.key.update_check", "modmenu.key.library_list",
]

RESOURCE_PACKS = ["vanilla", "continuity:default", "continuity:glass_pane_culling_fix", "white_icons"]

SHADER = "".join(line + "\n" for line in [
    "SHADOW_RESOLUTION=2048",
    "SHADOW_DIST=96",
    "BLOOM=true",
    "BLOOM_STRENGTH=0.35",
    "VOLUMETRIC_FOG=false",
    "WAVING_FOLIAGE=true",
    "SUN_PATH_ROTATION=-25",
    "EXPOSURE=1.1",
    "TAA=true",
])


def numbered(words, count):
    """Made-up setting names: the words cycled, numbered once they come round again."""
    return [words[i % len(words)] + ("" if i < len(words) else str(i // len(words) + 1)) for i in range(count)]


def fill(head, entry, tail, size):
    """head, then as many entries (entry(i) gives the i-th) as keep the text within size, then tail."""
    out = head
    i = 0
    while len((out + entry(i) + tail).encode()) <= size:
        out += entry(i)
        i += 1
    return out + tail


def toml_file(size, sections, words):
    names = numbered(words, 400)
    values = ["true", "false", "0", "1", "64", "0.75", '"AUTO"', '"MEDIUM"', '"NEAR_FIRST"', "256"]

    def entry(i):
        text = ""
        if i % 12 == 0:
            text += ("\n" if i else "") + f"[{sections[(i // 12) % len(sections)]}]\n"
        text += f"\t# How the mod treats {names[i].replace('_', ' ')}.\n"
        text += f"\t{names[i]} = {values[(i * 7) % len(values)]}\n"
        return text
    return fill("", entry, "", size)


def json_file(size, words):
    names = numbered(words, 400)
    values = ['"true"', '"false"', '"2"', '"0.8"', '"Minimap"', '"LowerRight"', '"16"', '"none"']

    def entry(i):
        return f',\n  "{names[i]}": {values[(i * 5) % len(values)]}'
    head = '{\n  "configVersion": "6.0.0"'
    return fill(head, entry, "\n}\n", size)


JOURNEYMAP_WORDS = ["enabled", "showGrid", "showCaves", "showEntityNames", "showWaypoints", "showSelf",
                    "fontScale", "textureSmall", "orientation", "shape", "position", "frameStyle",
                    "backgroundAlpha", "compassFontScale", "infoSlotLeft", "infoSlotRight", "reticle",
                    "terrainAlpha", "zoomLevel", "renderDistance", "mobIcons", "playerIcons", "villagerIcons",
                    "petIcons", "labelShadow", "labelScale", "useBeacons", "waypointTrail"]


def settings_files():
    horizons = toml_file(6955, ["client", "client.graphics", "client.graphics.quality", "client.graphics.fog",
                                "client.world_generation", "client.multiplayer", "client.threading"],
                         ["enable_rendering", "lod_chunk_render_distance", "horizontal_quality",
                          "vertical_quality", "transparency", "cloud_rendering", "fog_distance", "fog_drawing",
                          "brightness_multiplier", "saturation_multiplier", "cave_culling", "noise_texture",
                          "ambient_occlusion", "biome_blending", "distant_generation", "generation_mode",
                          "server_networking", "thread_count", "run_time_ratio", "upload_method"])
    files = [
        ("config/DistantHorizons.toml", horizons),
        ("config/nuit-interop.json", '{\n  "enabled": true,\n  "shaderFog": "blend_distant"\n}\n'),
        ("config/sodium-extra-options.json",
         fill('{\n  "animation_settings": {\n    "animation": true', lambda i: f',\n    "{numbered(["water", "lava", "fire", "portal", "block_animations", "sculk_sensor"], 200)[i]}": {"true" if i % 3 else "false"}',
              '\n  }\n}\n', 2043)),
        ("config/ukulib.toml", 'language = "en_us"\nhide_update_notes = true\nmenu_scale = 1.0\nsnow = false\n'),
        ("config/ukus-armor-hud.toml",
         fill("[hud]\n", lambda i: f"{numbered(['show_durability', 'show_offhand', 'anchor', 'offset_x', 'offset_y', 'scale', 'warn_below', 'hide_empty'], 100)[i]} = {['true', 'false', '4', '0.9', '10'][i % 5]}\n",
              "", 487)),
        ("config/zoomify.json", '{\n  "initialZoom": 3,\n  "zoomInTime": 0.45\n}\n'),
    ]
    journeymap = [("core", 2807), ("fullmap", 1324), ("minimap", 2343), ("minimap2", 2358), ("rendering", 664),
                  ("topo", 964), ("waypoint", 1425), ("webmap", 155)]
    for offset, (name, size) in enumerate(journeymap):
        words = JOURNEYMAP_WORDS[offset:] + JOURNEYMAP_WORDS[:offset]
        files.append((f"journeymap/config/6.0/journeymap.{name}.config", json_file(size, words)))
    return files


def document():
    def binds(pairs):
        return [{"name": name, "key": key} for name, key in pairs]
    settings = {
        "taken": "26.11.18",
        "keys": {
            "game": binds(GAME_BINDS),
            "mods": binds((name, MOD_KEYS_BOUND.get(name, UNBOUND)) for name in MOD_KEYS),
        },
        "resourcePacks": RESOURCE_PACKS,
        "shader": SHADER,
        "files": [{"path": path, "text": text} for path, text in settings_files()],
    }
    # Literal line breaks appear only between JSON tokens (those in texts are escaped), so CRLF is safe.
    return (json.dumps(settings, indent=2, ensure_ascii=False).replace("\n", "\r\n") + "\r\n").encode()


def main():
    parser = argparse.ArgumentParser()
    default = pathlib.Path(__file__).resolve().parent.parent / "resources" / "owner-settings.json"
    parser.add_argument("--out", type=pathlib.Path, default=default)
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    made = document()
    if not args.check:
        args.out.write_bytes(made)
        return 0
    if not args.out.is_file() or args.out.read_bytes() != made:
        print(f"{args.out} differs from what the generator makes", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
