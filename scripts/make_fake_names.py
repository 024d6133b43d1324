#!/usr/bin/env python3
"""Writes assets/fake_names.txt: a few thousand short, informal invented player names,
separated by backticks. Deterministic, so the file only changes when this script does."""
import random, os

rng = random.Random(20261223)
first = """ada alek ami andi bea benji bo cami cass dani dex dina eli emi fabi fin gabi gus hana ike
ivo jax jojo juno kai kiki lea leo lulu max mia milo nala nico nino oli otto pia quin remy rio
rosa sami sol taro tess timo uma vic wes xena yara yuki zed zoe noor ravi tomi kenzo lina mateo
sven ines bruno koa pax ivy ezra cleo dario elsa fritz greta hugo ilse jonas kira lars mona""".split()
adj = """sneaky hungry tiny mega ultra lazy happy angry silent swift shiny neon cosmic fuzzy salty
spicy sleepy crazy lucky dizzy wild brave frosty toxic golden dark pixel turbo hyper mini
giga retro rapid sly wobbly bouncy grumpy sunny stormy zippy noisy chill epic""".split()
noun = """snek noodle worm viper cobra python slither wiggle zigzag dragon ninja wizard potato
taco pickle banana comet rocket laser ghost shadow tiger panda otter fox wolf hawk shark
gamer player boss king queen legend hero bot cat dog frog duck bean cookie waffle donut""".split()
tags = ["", "", "", "x", "_", "99", "7", "123", "42", "2k", "pro", "yt", "lol", "xd", "ttv", "gg", "01", "88", "777"]

def name():
    k = rng.random()
    if k < 0.22:
        n = rng.choice(first)
        n = n.capitalize() if rng.random() < 0.6 else n
        n += rng.choice(tags) if rng.random() < 0.5 else str(rng.randint(1, 2009))
    elif k < 0.50:
        a, b = rng.choice(adj), rng.choice(noun)
        sep = rng.choice(["", "_", "", "."])
        n = a + sep + b if rng.random() < 0.5 else a.capitalize() + b.capitalize()
        if rng.random() < 0.35: n += str(rng.randint(1, 99))
    elif k < 0.65:
        n = rng.choice(noun)
        n = "xX" + n + "Xx" if rng.random() < 0.3 else n + rng.choice(["", "y", "zz", "o"]) + str(rng.randint(1, 999))
    elif k < 0.80:
        n = rng.choice(first) + rng.choice(["", "_", ""]) + rng.choice(noun)
    elif k < 0.90:
        n = rng.choice(["the", "mr", "ms", "lil", "big", "not", "im", "its"]) + rng.choice(["", "_"]) + rng.choice(noun + first)
    else:
        n = "".join(rng.choice("bcdfghjklmnprstvwz") + rng.choice("aeiouy") for _ in range(rng.randint(2, 3)))
        if rng.random() < 0.5: n += str(rng.randint(1, 99))
    return n[:16]

# Syllable names are random: keep out anything that reads as a rude word.
BLOCKED = ["fag", "nig", "cum", "sex", "gay", "jew", "kik", "coon", "spic", "rape", "porn", "tit", "dik",
           "dic", "fuk", "fuc", "poo", "pee", "ass", "wank", "cunt", "slut", "hoe", "nazi", "beaner"]
names, seen = [], set()
while len(names) < 3000:
    n = name()
    if n and n.lower() not in seen and "`" not in n and not any(w in n.lower() for w in BLOCKED):
        seen.add(n.lower()); names.append(n)
out = os.path.join(os.path.dirname(__file__), "..", "assets", "fake_names.txt")
with open(out, "w") as f:
    f.write("`".join(names))
