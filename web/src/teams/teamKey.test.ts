import { kindSignature, teamKey } from "./teamKey";

test.each([
  ["Southampton", "southampton"],
  ["  ＦＣ Porto ", "porto"],
  ["Porto F.C.", "porto"],
  ["FC", ""],
  ["f.c.", ""],
  ["FC东京", "东京"],
  ["东京FC", "东京"],
  ["FC Köln", "köln"],
  ["Arsenal Football Club", "arsenal"],
  ["广州足球俱乐部", "广州"],
  ["广州足球俱乐部 U21", "广州u21"],
  ["广州足球会女足", "广州女足"],
  ["广州足球俱乐部队", "广州足球俱乐部队"],
  ["阿森纳21岁以下", "阿森纳u21"],
  ["Arsenal (U-21)", "arsenalu21"],
  ["Arsenal U21", "arsenalu21"],
  ["曼城(女)", "曼城女足"],
  ["Manchester City W", "manchestercity女足"],
  ["Manchester City Women", "manchestercity女足"],
  ["曼城女队", "曼城女足"],
  ["Benfica B", "benficab队"],
  ["本菲卡B队", "本菲卡b队"],
  ["本菲卡2队", "本菲卡b队"],
  ["本菲卡二队", "本菲卡b队"],
  ["Willem II", "willemb队"],
  ["Real Madrid III", "realmadridc队"],
  ["Real Madrid (C)", "realmadridc队"],
  ["St. Pölten · A_B-C", "stpöltenabc"],
])("teamKey(%s) is %s", (name, key) => {
  expect(teamKey(name)).toBe(key);
});

test.each([
  ["Arsenal U21", "英格兰超级联赛", '[false,["u21"],"first"]'],
  ["Arsenal", "英格兰 U21 联赛", '[false,["u21"],"first"]'],
  ["Arsenal U23", "U-21 Cup", '[false,["u21","u23"],"first"]'],
  ["阿森纳21岁以下", "", '[false,["u21"],"first"]'],
  ["Southampton", "英格兰冠军联赛", '[false,[],"first"]'],
  ["Willem II", "荷兰甲组联赛", '[false,[],"second"]'],
  ["Benfica B", "葡萄牙甲组联赛", '[false,[],"second"]'],
  ["本菲卡2队", "葡萄牙甲组联赛", '[false,[],"second"]'],
  ["Real Madrid III", "西班牙", '[false,[],"third"]'],
  ["Club", "", '[false,[],"first"]'],
  ["Barcelona C", "", '[false,[],"third"]'],
  ["Ajax II", "", '[false,[],"second"]'],
  ["Manchester City W", "英格兰女子超级联赛", '[true,[],"first"]'],
  ["曼城(女)", "", '[true,[],"first"]'],
  ["Chelsea", "WSL women", '[true,[],"first"]'],
  ["Wolves", "英格兰超级联赛", '[false,[],"first"]'],
  ["Liverpool Reserves", "", '[false,[],"reserve"]'],
  ["利物浦预备队", "", '[false,[],"reserve"]'],
  ["曼联女足U19", "", '[true,["u19"],"first"]'],
])("kindSignature(%s, %s) is %s", (name, league, signature) => {
  expect(kindSignature(name, league)).toBe(signature);
});
