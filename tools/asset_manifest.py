"""Table of every placeholder asset the game loads by name.

Read by gen_assets.py (which draws, packs and writes them) and by check_assets.py (which checks
that every listed name exists and that the atlases parse). Plain data, no third-party imports.

A frame entry is (name, width, height, kind, params):
  name    the frame name the game asks the sprite-frame cache for
  width, height   the frame's content size in design units (= pixels)
  kind    which drawing routine of gen_assets.py paints it
  params  a dict of arguments for that routine
Atlas options: "rotated" names frames stored turned 90 degrees clockwise on the page, "trim"
says whether fully transparent margins are cut away (the content size stays the same).
"""

# Piece kinds 0-9: (frame-name prefix, display word, colour).
PIECE_KINDS = [
    ("blue", "BLUE", (38, 108, 232)),
    ("green", "GREEN", (36, 176, 66)),
    ("pruple", "PURPLE", (148, 66, 206)),
    ("red", "RED", (222, 44, 44)),
    ("yellow", "YELLOW", (246, 206, 28)),
    ("chicken", "C", (255, 226, 150)),
    ("dog", "D", (176, 112, 58)),
    ("pig", "P", (250, 156, 182)),
    ("sheep", "S", (214, 214, 222)),
    ("ox", "O", (120, 76, 42)),
]
PIECE_SIZE = 76  # the board is 10 columns of this pitch: 760 units wide

# Colour strip of the design, reused by the drawing routines.
C = {
    "wood": (150, 96, 52),
    "wood_dark": (96, 58, 28),
    "cream": (252, 242, 214),
    "navy": (24, 36, 78),
    "sky": (70, 150, 230),
    "gold": (250, 196, 40),
    "green": (52, 176, 72),
    "red": (214, 52, 52),
    "blue": (44, 112, 220),
    "purple": (140, 72, 200),
    "orange": (244, 140, 32),
    "teal": (30, 160, 160),
    "grey": (128, 128, 136),
    "pink": (236, 96, 150),
    "white": (255, 255, 255),
}


def _series(pattern, count, w, h, kind, **params):
    """Frames pattern % 0 .. count-1 of one animation, each told its index and the count."""
    out = []
    for i in range(count):
        p = dict(params)
        p["frame"] = i
        p["count"] = count
        out.append((pattern % i, w, h, kind, p))
    return out


def _button(name, w, h, text, color, shape="rrect", pressed=False, **extra):
    p = {"text": text, "color": color, "shape": shape, "pressed": pressed}
    p.update(extra)
    return (name, w, h, "button", p)


def _pair(normal, selected, w, h, text, color, shape="rrect", **extra):
    """A button's normal and selected (pressed) pictures."""
    return [
        _button(normal, w, h, text, color, shape, False, **extra),
        _button(selected, w, h, text, color, shape, True, **extra),
    ]


def _caption(name, w, h, text, color):
    return (name, w, h, "caption", {"text": text, "color": color})


def _word(name, w, h, text, color, sub=None):
    return (name, w, h, "word", {"text": text, "color": color, "sub": sub})


def _quobi_frames():
    frames = []
    for kind, (prefix, _word_, _col) in enumerate(PIECE_KINDS):
        count = 2 if kind <= 4 else 5
        for f in range(count):
            frames.append((f"{prefix}_{f}.png", PIECE_SIZE, PIECE_SIZE,
                           "piece" if kind <= 4 else "animal", {"kind": kind, "frame": f}))
    return frames


ATLASES = [
    {
        # Board pieces: five colours (frames 0 normal, 1 marked) and five animals (frames 0-3
        # idle animation, 4 rescued). Every piece sprite is a child of one batch on this texture.
        "plist": "quobi.plist",
        "texture": "quobi.pvr.ccz",
        "rotated": [],
        "trim": False,
        "frames": _quobi_frames(),
    },
    {
        # Loading scene: maker's logo, intro characters, flying arrow, progress bar pieces.
        "plist": "loading.plist",
        "texture": "loading.png",
        "rotated": [],
        "trim": False,
        "frames": [
            ("velto.png", 380, 160, "maker_logo", {}),
            *_series("pirate-%d.png", 2, 160, 160, "pirate", wave=True),
            *_series("han-%d.png", 5, 140, 140, "han"),
            ("arrow_down.png", 60, 160, "arrow_down", {}),
            ("arrow_fly.png", 140, 100, "arrow_fly", {}),
            ("upload-0.png", 540, 60, "bar_frame", {}),
            ("upload-1.png", 504, 30, "bar_fill", {}),
            ("upload-2.png", 540, 60, "bar_track", {}),
        ],
    },
    {
        # Main menu: title, play button, host buttons, rope with the music and sound toggles.
        "plist": "play_ui.plist",
        "texture": "play_ui.png",
        "rotated": ["rope_hd.png"],
        "trim": False,
        "frames": [
            ("logo_hd.png", 520, 220, "title_logo", {"frame": None}),
            *_series("logo-%d.png", 13, 520, 220, "title_logo"),
            *_pair("play_001.png", "play_002.png", 200, 200, "PLAY", C["green"], "circle"),
            ("play_003.png", 300, 300, "spokes", {}),
            ("pirate.png", 220, 280, "pirate", {"frame": None}),
            *_pair("gadd_001.png", "gadd_002.png", 130, 130, "G+", C["red"], "circle"),
            # normal look first: the leaderboard button is "ranking_002" / "ranking_001"
            *_pair("ranking_002.png", "ranking_001.png", 130, 130, None, C["gold"], "circle",
                   symbol="podium"),
            *_pair("more_bao_001.png", "more_bao_002.png", 130, 130, None, C["teal"], "circle",
                   symbol="games"),
            _button("moregame_001.PNG", 170, 170, "MORE", C["purple"], "corner", sub="GAMES"),
            ("rope_hd.png", 16, 580, "rope", {}),
            # a symbol says which toggle, the word its state (the menu and the play scene)
            _button("music_001.png", 116, 50, "ON", C["green"], "pill", symbol="music"),
            _button("music_002.png", 116, 50, "OFF", C["grey"], "pill", symbol="music_off"),
            _button("sound_001.png", 116, 50, "ON", C["green"], "pill", symbol="sound"),
            _button("sound_002.png", 116, 50, "OFF", C["grey"], "pill", symbol="sound_off"),
        ],
    },
    {
        # Play scene: map with the board and prop bar, top board, digits, target tip, bonus,
        # pause and rating panels and the buttons shared by the popups.
        "plist": "game_ui.plist",
        "texture": "game_ui.png",
        "rotated": [],
        "trim": False,
        "frames": [
            ("game_map.png", 792, 1260, "game_map", {}),
            ("topboard.png", 800, 200, "topboard", {}),
            _caption("levels.png", 150, 40, "LEVEL", C["white"]),
            _caption("score.png", 150, 40, "SCORE", C["white"]),
            _caption("target-x.png", 150, 40, "TARGET", C["white"]),
            ("score_down.png", 170, 56, "plate", {"color": C["navy"]}),
            _button("btn_pause_1.png", 100, 44, None, C["orange"], "pill", symbol="pause"),
            _button("btn_pause_0.png", 100, 44, None, C["orange"], "pill", True, symbol="pause"),
            # The count's digit sits 13 units above the badge's position (its label is laid at
            # 5 below it, anchored at its foot, at 0.6 size): the disc is drawn around the digit.
            ("num_bg.png", 40, 66, "badge", {"rise": 13}),
            *[(f"{d}.png", 32, 50, "digit", {"char": str(d)}) for d in range(10)],
            ("a.png", 30, 50, "digit", {"char": "+"}),
            ("target_bg.png", 700, 400, "panel",
             {"title": "LEVEL GOAL", "color": C["sky"], "hint": "TAP TO START"}),
            # Both laid against the level goal panel's edges: transparent margins keep the
            # boxes inside its border (the target pictures at the foot, the tip at the left).
            ("target_pic.png", 220, 296, "target_pic", {"text": "SCORE"}),
            ("target_pic2.png", 220, 296, "target_pic", {"text": "RESCUE"}),
            ("daojutishi-2.png", 440, 120, "props_tip", {}),
            _caption("bonus.png", 260, 56, "BONUS", C["gold"]),
            ("help_hand1.png", 80, 90, "hand", {}),
            ("pause_bg.png", 640, 820, "panel", {"title": "PAUSED", "color": C["teal"]}),
            ("orvo.png", 360, 200, "promo", {"text": "ORVO", "color": C["orange"],
                                              "sub": "PLAY FREE"}),
            ("tiklo.png", 360, 200, "promo", {"text": "TIKLO", "color": C["pink"],
                                               "sub": "PLAY FREE"}),
            *_pair("menu_01.png", "menu_02.png", 130, 100, "MENU", C["blue"]),
            # Shared pictures carry a symbol that fits every use; a caption beside the button
            # (below) says the rest. "retry": the failure screen's restart of the run, the
            # pause panel's restart of the level, the rating prompt's later.
            *_pair("retry_01.png", "retry_02.png", 130, 100, None, C["orange"], symbol="again"),
            # "next": the win screen's next level, the pause panel's continue.
            *_pair("next_01.png", "next_02.png", 130, 100, None, C["green"], symbol="play"),
            # The failure notice lays its close button's centre half a width from its left
            # edge: the disc sits inside a transparent margin, clear of the notice's border.
            *_pair("close_01.png", "close_02.png", 110, 110, None, C["red"], "circle",
                   symbol="close", margin=20),
            _caption("caption_restart_run.png", 420, 36, "RESTART FROM LEVEL 1", C["red"]),
            _caption("caption_restart_level.png", 270, 36, "RESTART LEVEL", C["red"]),
            _caption("caption_later.png", 130, 36, "LATER", C["red"]),
            ("board-1.png", 640, 400, "panel", {"title": None, "color": C["purple"]}),
            _word("doyoulikeit.png", 480, 150, "DO YOU LIKE IT?", C["gold"], "Rate us in the store"),
            ("dog-01.png", 170, 150, "dog_body", {}),
            *_series("dog_0%d.png", 2, 100, 90, "dog_head"),
            *_pair("good_01.png", "good_02.png", 130, 100, "RATE", C["gold"]),
        ],
    },
    {
        # Removal effects, praise words, target celebration.
        "plist": "effect.plist",
        "texture": "effect.png",
        "rotated": ["arrow.png"],
        "trim": True,
        "frames": [
            ("arrow.png", 150, 180, "arrow", {}),
            ("broadsword.png", 240, 240, "broadsword", {}),
            *_series("star_%d.png", 7, 180, 180, "star_burst"),
            *_series("romve_%d.png", 7, 100, 100, "pop_burst"),
            ("light.png", 400, 400, "light", {}),
            _word("good.png", 360, 110, "GOOD!", C["green"]),
            _word("wonderful.png", 460, 110, "WONDERFUL!", C["sky"]),
            _word("perfect.png", 420, 110, "PERFECT!", C["gold"]),
            # The banner stays on the board at half size once its word is gone, so it is only a
            # faint glow; the word carries the ribbon and the whole message.
            ("success_1.png", 520, 190, "banner", {}),
            ("success_0.png", 560, 100, "ribbon_word", {"text": "TARGET REACHED!"}),
            *_series("ox-%d.png", 4, 200, 150, "ox_run"),
        ],
    },
    {
        # Failure notice and failure screen.
        "plist": "game_failed.plist",
        "texture": "game_failed.png",
        "rotated": [],
        "trim": False,
        "frames": [
            _word("youfailed.png", 320, 110, "YOU FAILED", C["red"]),
            # The notice puts this frame's centre at (bw - w + 135, ...): 300 wide lands the
            # figure, drawn at the frame's right, inside the notice's right edge.
            *_series("big-%d.png", 4, 300, 180, "sad_figure"),
            _word("gameover.png", 440, 90, "GAME OVER", C["red"]),
            _caption("target_red.png", 200, 40, "TARGET", C["red"]),
        ],
    },
    {
        # Win screen and the all-levels panel.
        "plist": "game_success.plist",
        "texture": "game_success.png",
        "rotated": [],
        "trim": False,
        "frames": [
            ("gamewin_bg.png", 700, 900, "panel", {"title": None, "color": C["wood"],
                                                   "ribbon": True}),
            ("alllevel_bg.png", 700, 900, "panel", {"title": "ALL LEVELS CLEARED!",
                                                    "color": C["gold"], "ribbon": True,
                                                    "body": ["You finished all 40 levels.",
                                                             "Well played!"]}),
            _word("levelclear.png", 440, 90, "LEVEL CLEAR!", C["green"]),
            _caption("level.png", 140, 44, "LEVEL", C["red"]),
            _caption("score_red.png", 200, 40, "SCORE", C["red"]),
            _caption("bestscore.png", 260, 40, "BEST SCORE", C["red"]),
            ("frame.png", 260, 56, "plate", {"color": C["wood_dark"]}),
            *_pair("F_001.png", "F_002.png", 100, 100, "f", (59, 89, 152), "rrect"),
            # normal look first: "more_all_02" / "more_all_01"
            *_pair("more_all_02.png", "more_all_01.png", 130, 100, "MORE", C["teal"]),
        ],
    },
    {
        # Prop bar buttons (normal and gray) and the prop shop.
        "plist": "prop.plist",
        "texture": "prop.png",
        "rotated": [],
        "trim": False,
        "frames": [
            ("bomb_normal.png", 96, 96, "prop_button", {"prop": "bomb", "gray": False}),
            ("bomb_gray.png", 96, 96, "prop_button", {"prop": "bomb", "gray": True}),
            ("rocket_normal.png", 96, 96, "prop_button", {"prop": "rocket", "gray": False}),
            ("rocket_gray.png", 96, 96, "prop_button", {"prop": "rocket", "gray": True}),
            ("colorful_normal.png", 96, 96, "prop_button", {"prop": "colorful", "gray": False}),
            ("colorful_gray.png", 96, 96, "prop_button", {"prop": "colorful", "gray": True}),
            ("shop.png", 600, 700, "panel", {"title": "SHOP", "color": C["orange"]}),
            ("bomb_work.png", 460, 80, "prop_text",
             {"title": "BOMB", "text": "clears a 3 x 3 block"}),
            ("rocket_work.png", 460, 80, "prop_text",
             {"title": "ROCKET", "text": "clears a whole row"}),
            ("colorful_work.png", 460, 80, "prop_text",
             {"title": "COLOR", "text": "clears one whole colour"}),
            ("bomb.png", 100, 100, "prop_icon", {"prop": "bomb"}),
            ("rocket.png", 100, 100, "prop_icon", {"prop": "rocket"}),
            ("colorful.png", 100, 100, "prop_icon", {"prop": "colorful"}),
            _button("money-0.png", 220, 80, "$0.99", C["green"], "pill", sub="3 PROPS"),
            _button("money-1.png", 220, 80, "$1.99", C["green"], "pill", sub="3 PROPS"),
        ],
    },
    {
        # Prop animations: explosions, rocket line and flight, colour beams, availability flash.
        "plist": "prop_effect.plist",
        "texture": "prop_effect.png",
        "rotated": ["line_0.png", "rocket_fly.png"],
        "trim": True,
        "frames": [
            *_series("bomb_%d.png", 6, 200, 200, "explosion"),
            *_series("rocket_%d.png", 6, 120, 120, "rocket_burst"),
            *_series("guanyun-%d.png", 8, 120, 120, "rainbow_ring"),
            ("line_0.png", 800, 24, "row_line", {}),
            ("rocket_fly.png", 160, 70, "rocket_fly", {}),
            ("color_fly.png", 40, 200, "comet", {}),
            *_series("enProp_%d.png", 8, 140, 140, "sparkle"),
        ],
    },
]

# Pictures loaded as plain image files (not atlas frames).
IMAGES = [
    ("game_star.jpg", 800, 1867, "bg_play", {}),
    ("strat.jpg", 800, 1280, "bg_menu", {}),
    ("jiazaibj.png", 800, 1280, "bg_loading", {}),
    ("ad_orvo.png", 600, 800, "advert", {"text": "ORVO", "color": C["orange"]}),
    ("ad_orvoSd.png", 600, 800, "advert", {"text": "ORVO SD", "color": C["sky"]}),
    # The desktop window's icon: the runner's, the game never loads it.
    ("icon.png", 64, 64, "window_icon", {"kind": 5}),
]

# Fonts: the bitmap font (text format, page PNG) and the TrueType font copied from Debian.
BITMAP_FONT = {
    "fnt": "num1.fnt",
    "page": "num1.png",
    "source": "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "size": 44,
    "outline": 3,
    "chars": "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz +:/%.-",
}
TRUETYPE_FONT = {
    "name": "Bold.ttf",
    "source": "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "licence_source": "/usr/share/doc/fonts-dejavu-core/copyright",
    "licence": "LICENSE-fonts.txt",
}

# Sounds: name -> (seconds, what it sounds like). The synthesiser in gen_assets.py has one
# recipe per name.
SOUNDS = {
    "bg.mp3": (8.0, "menu music, loops"),
    "gameing.mp3": (7.5, "play music, loops"),
    "btn.mp3": (0.09, "button click"),
    "exit.mp3": (0.28, "soft falling whoop"),
    "squobi.mp3": (0.22, "confirm pop"),
    "quobidie.mp3": (0.2, "piece burst"),
    "quobidown.mp3": (0.12, "piece landing thud"),
    "chicken.mp3": (0.45, "cluck"),
    "dog.mp3": (0.42, "two barks"),
    "pig.mp3": (0.45, "oink"),
    "sleep.mp3": (0.6, "sheep baa"),
    "ox.mp3": (0.75, "moo"),
    "arrow.mp3": (0.25, "arrow whoosh"),
    "broadswork.mp3": (0.5, "sword swish and clang"),
    "bomb.mp3": (0.8, "explosion"),
    "rocket.mp3": (0.9, "rocket launch"),
    "Colorful.mp3": (0.35, "magic sparkle"),
    "good.mp3": (0.4, "two-note praise"),
    "wonderful.mp3": (0.6, "three-note praise"),
    "perfet.mp3": (0.9, "arpeggio and chord"),
    "success.mp3": (1.3, "win fanfare"),
    "targetComplite.mp3": (1.0, "target reached trill"),
    "faild.mp3": (1.0, "sad wah-wah"),
    "game_over.mp3": (1.4, "slow falling minor line"),
    "goGood.mp3": (0.6, "ding-dong"),
}

# Legibility: every word on a picture has capitals at least this many design units high where
# the game draws it (9 pixels in the default 400 x 640 window, half a pixel a unit).
MIN_CAP_HEIGHT = 18
# Pictures the game draws below full size (scale), which their words must allow for.
DRAWN_SCALE = {
    "gadd_001.png": 0.75, "gadd_002.png": 0.75,  # the result screens' sign-in button
    "ranking_002.png": 0.8, "ranking_001.png": 0.8,  # the win screen's leaderboard button
    "ad_orvo.png": 0.8, "ad_orvoSd.png": 0.8,  # the loading scene's advert
}
# Pictures whose letters are marks of a drawing, not words to read: each animal's initial on
# its face, the window icon, the letter painted on the flying rocket.
PICTURE_MARKS = {f"{prefix}_{f}.png" for prefix, _w, _c in PIECE_KINDS[5:] for f in range(5)}
PICTURE_MARKS |= {"icon.png", "rocket_fly.png"}

LEVEL_COUNT = 40
LEVEL_DIR = "XML"  # level files live in res/XML


def all_frame_names():
    """Every atlas frame name, in manifest order."""
    return [f[0] for a in ATLASES for f in a["frames"]]


def expected_files():
    """Every file the generator writes under res/, relative to res/."""
    files = []
    for a in ATLASES:
        files += [a["plist"], a["texture"]]
    files += [i[0] for i in IMAGES]
    files += [BITMAP_FONT["fnt"], BITMAP_FONT["page"], TRUETYPE_FONT["name"],
              TRUETYPE_FONT["licence"]]
    files += sorted(SOUNDS)
    files += [f"{LEVEL_DIR}/{n:03d}.xml" for n in range(1, LEVEL_COUNT + 1)]
    return files
