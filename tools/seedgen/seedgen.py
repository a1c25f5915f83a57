#!/usr/bin/env python3
"""Deterministic sample catalog for Lumora Guide.

The maker's real catalog export is not in the repository; this generator makes a stand-in of
the same shape, so that the addon, the preview host and the dev server have data to show.

  seedgen.py seed [FILE]        the built-in seed (cache document, version 1), laid out with
                                line breaks; default resources/catalog-seed.json
  seedgen.py devserver DIR      the catalog server's documents for the same catalog, one file
                                per catalog path:
                                  DIR/catalog.json                      collection list
                                  DIR/catalog/<collection>.json         entries of a collection
                                  DIR/catalog/<collection>/<slug>.json  one guide with parts

The output depends on nothing but this file: the same version always writes the same bytes.
After changing it, regenerate the seed (`seedgen.py seed`) and commit both; a test compares
them. A build that ships the maker's real export sets -DLUMORA_SEED_FILE=/path/to/export.json
instead. tools/seedgen/sample_catalog.cmake writes the server documents at build time.
"""

import json
import os
import sys

COLLECTIONS = 66
ENTRIES = 2105
COLLECTION_PREFIX = "bilibili-7390215846-c-"
SOURCE_TYPE = "bilibili-authorized"
CREATOR = "岚风攻略组"
BV_ALPHABET = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"


class Rng:
    """splitmix64: fixed across Python versions, unlike the random module's helpers."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFFFFFFFFFF

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & 0xFFFFFFFFFFFFFFFF
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & 0xFFFFFFFFFFFFFFFF
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & 0xFFFFFFFFFFFFFFFF
        return z ^ (z >> 31)

    def below(self, n):
        return self.next() % n

    def pick(self, items):
        return items[self.below(len(items))]


PROFESSIONS = [
    ("守护者", ["龙猎者", "灵魂武士", "愿景者"]),
    ("复仇者", ["预言者", "背叛者", "圣约使"]),
    ("战士", ["狂战士", "魂武者", "剑刃斗士"]),
    ("工程师", ["机械术士", "全息师", "机械师"]),
    ("游侠", ["德鲁伊", "荒野猎人", "无畏者"]),
    ("潜行者", ["夜鹰", "狙击手", "特工"]),
    ("元素使", ["编织者", "暴风者", "催化者"]),
    ("幻术师", ["时空术士", "幻象师", "虚像术士"]),
    ("死灵法师", ["夺魂者", "噬魂者", "收割者"]),
]
MAPS = ["女王谷", "凯席克山丘", "阿斯卡隆废墟", "神佑之城", "霜天群岛", "瀚海沙漠", "翡翠林地",
        "迷雾碎层", "龙堡", "凯尼尔港", "银木林", "天际岛", "龙之绝境", "苍穹山脉", "灰烬荒原"]
BOSSES = ["冰霜巨龙", "暗影巨兽", "熔火之王", "三头蠕虫", "泰坦巨像", "龙血术士", "碎层之主",
          "深渊守卫", "天眼监视者", "失落骑士", "沙暴领主", "荆棘女王"]
THEMES = ["新手入门", "职业配装", "碎层副本", "团队副本", "攻击任务", "世界首领", "坐骑获取",
          "传奇武器", "传奇护甲", "成就收集", "地图全探索", "个人剧情", "活体世界", "世界之战",
          "竞技场", "公会大厅", "手工艺与经济", "节日活动", "跳跳乐", "精英专精解锁", "时装与染色",
          "萌新答疑"]
SERIES = ["基础篇", "进阶篇", "实战合集"]
TOPICS = [
    "{elite}输出循环详解", "{prof}新手配装推荐", "{elite}团队增益配装", "{map}全景点路线",
    "{map}隐藏宝箱位置", "{boss}机制讲解", "{boss}单人击杀演示", "{map}地图事件时间表",
    "零基础快速上手", "常见误区与小技巧", "一小时速通路线", "全成就一次拿齐", "金币收益对比",
    "版本更新要点解读", "{elite}天赋与特性选择", "{prof}属性与符文搭配", "{map}跳跳乐路线",
    "{boss}开荒注意事项", "材料获取与消耗规划", "每日必做清单", "{elite}与{elite2}对比",
    "{map}坐骑技巧", "{boss}速杀打法", "队伍分工与站位",
]
INTROS = [
    "本期视频讲解{topic}。", "这一期我们来聊聊{topic}。", "应观众要求，整理了{topic}的完整流程。",
    "{topic}，一期视频讲清楚。",
]
DETAILS = [
    "视频里的配装和路线都在当前版本实测过。", "新手可以先看前半段，老玩家可以直接跳到实战部分。",
    "文字版要点放在置顶评论。", "有问题欢迎在评论区留言，下期统一解答。",
    "录制时使用的是国际服客户端，界面文字可能略有不同。", "感谢一起开荒的公会小伙伴。",
]
SECTIONS = ["开场与准备", "路线总览", "机制讲解", "实战演示", "细节补充", "常见问题", "总结"]


def fill(rng, template):
    profession, elites = rng.pick(PROFESSIONS)
    elite = rng.pick(elites)
    other = rng.pick(PROFESSIONS)[1]
    elite2 = rng.pick([s for s in other if s != elite] or other)
    return template.format(prof=profession, elite=elite, elite2=elite2, map=rng.pick(MAPS), boss=rng.pick(BOSSES))


def counts(rng):
    """Entries per collection: uneven, at least 8 each, summing to ENTRIES."""
    weights = [8 + rng.below(48) for _ in range(COLLECTIONS)]
    total = sum(weights)
    result = [max(8, w * ENTRIES // total) for w in weights]
    i = 0
    while sum(result) != ENTRIES:
        step = 1 if sum(result) < ENTRIES else -1
        if step > 0 or result[i % COLLECTIONS] > 8:
            result[i % COLLECTIONS] += step
        i += 1
    return result


def build():
    rng = Rng(0x4C756D6F7261)  # fixed: the catalog must not change between runs
    used_ids, used_slugs = set(), set()
    collections = []
    minute = 0
    for index, count in enumerate(counts(rng)):
        while True:
            cid = COLLECTION_PREFIX + str(1200000 + rng.below(3800000))
            if cid not in used_ids:
                used_ids.add(cid)
                break
        theme, series = THEMES[index % len(THEMES)], SERIES[index // len(THEMES)]
        title = "【激战2】{}·{}".format(theme, series)
        entries = []
        for number in range(1, count + 1):
            while True:
                bvid = "BV1" + "".join(rng.pick(BV_ALPHABET) for _ in range(9))
                slug = "bilibili-" + bvid.lower()
                if slug not in used_slugs:
                    used_slugs.add(slug)
                    break
            topic = fill(rng, rng.pick(TOPICS))
            minute += 120 + rng.below(700)
            entries.append({
                "slug": slug,
                "bvid": bvid,
                "title": "{}｜第{}期：{}".format(theme, number, topic),
                "topic": topic,
                "minute": minute,
                "parts": 1 if rng.below(10) < 7 else 2 + rng.below(7),
                "detail": rng.below(1 << 30),
            })
        collections.append({"id": cid, "title": title, "entries": entries})
    return collections


def publication_time(minute):
    # Minutes after 2022-01-01 00:00, as the video service shows them (civil calendar).
    days, rest = divmod(minute, 1440)
    year, month = 2022, 1
    while True:
        lengths = [31, 29 if year % 4 == 0 else 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]
        if days < lengths[month - 1]:
            break
        days -= lengths[month - 1]
        month += 1
        if month == 13:
            year, month = year + 1, 1
    return "{:04d}-{:02d}-{:02d} {:02d}:{:02d}:00".format(year, month, days + 1, rest // 60, rest % 60)


def guide_document(collection, entry):
    rng = Rng(entry["detail"])
    intro = rng.pick(INTROS).format(topic=entry["topic"])
    details = [rng.pick(DETAILS) for _ in range(1 + rng.below(3))]
    description = intro + "\n" + "\n".join(dict.fromkeys(details))
    parts = []
    for part_no in range(1, entry["parts"] + 1):
        name = SECTIONS[(part_no - 1) % len(SECTIONS)] if entry["parts"] > 1 else entry["topic"]
        parts.append({"partNo": part_no, "partTitle": name})
    return {
        "category": collection["id"],
        "slug": entry["slug"],
        "sourceType": SOURCE_TYPE,
        "title": entry["title"],
        "description": description,
        "bilibili": {
            "bvid": entry["bvid"],
            "creatorName": CREATOR,
            "publicationTime": publication_time(entry["minute"]),
            "parts": parts,
        },
    }


def compact(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def write(path, text):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        out.write(text)


def seed_text(collections):
    lines = ["{", ' "version": 1,', ' "checkedAt": 0,', ' "categories": [']
    for ci, c in enumerate(collections):
        head = {"category": c["id"], "title": c["title"], "count": len(c["entries"])}
        lines.append("  " + compact(head)[:-1] + ',"entries":[')
        for ei, e in enumerate(c["entries"]):
            row = {"category": c["id"], "slug": e["slug"], "title": e["title"]}
            lines.append("   " + compact(row) + ("," if ei + 1 < len(c["entries"]) else ""))
        lines.append("  ]}" + ("," if ci + 1 < len(collections) else ""))
    lines += [" ]", "}", ""]
    return "\n".join(lines)


def write_devserver(collections, root):
    listing = [{"category": c["id"], "title": c["title"], "count": len(c["entries"])} for c in collections]
    write(os.path.join(root, "catalog.json"), compact({"categories": listing}) + "\n")
    for c in collections:
        rows = [{"category": c["id"], "slug": e["slug"], "title": e["title"]} for e in c["entries"]]
        write(os.path.join(root, "catalog", c["id"] + ".json"), compact({"entries": rows}) + "\n")
        for e in c["entries"]:
            write(os.path.join(root, "catalog", c["id"], e["slug"] + ".json"), compact(guide_document(c, e)) + "\n")


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    if len(argv) >= 2 and argv[1] == "seed" and len(argv) <= 3:
        target = argv[2] if len(argv) == 3 else os.path.join(here, "..", "..", "resources", "catalog-seed.json")
        write(target, seed_text(build()))
        return 0
    if len(argv) == 3 and argv[1] == "devserver":
        write_devserver(build(), argv[2])
        return 0
    sys.stderr.write("usage: seedgen.py seed [FILE] | seedgen.py devserver DIR\n")
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
