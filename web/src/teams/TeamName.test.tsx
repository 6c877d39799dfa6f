import { fireEvent, render } from "@testing-library/react";
import { TeamName } from "./TeamName";

// The shipped table holds no crests; these names stand for teams that have one.
vi.mock("./badges", async (importOriginal) => ({
  ...(await importOriginal<typeof import("./badges")>()),
  teamBadge: (name: string) => ({ Cardiff: 43, Arsenal: 7190 })[name] ?? null,
}));

test("a known team shows its crest, then its name", () => {
  const { container } = render(<TeamName name="Cardiff" league="英格兰 - 冠军联赛" giving />);
  const team = container.firstElementChild!;
  expect(team.className).toBe("team giving");
  const img = team.querySelector("img.team-crest")!;
  expect(img.getAttribute("src")).toBe("/team-badges/43.png");
  expect(img.getAttribute("alt")).toBe("");
  expect(img.getAttribute("decoding")).toBe("async");
  expect(team.querySelector(".team-name")!.textContent).toBe("Cardiff");
});

test("an unknown team shows its letter disc, hidden from assistive technology", () => {
  const { container } = render(<TeamName name="阿森纳" league="" />);
  const disc = container.querySelector<HTMLElement>(".team-badge")!;
  expect(container.firstElementChild!.className).toBe("team");
  expect(disc.textContent).toBe("阿");
  expect(disc.getAttribute("aria-hidden")).toBe("true");
  expect(disc.getAttribute("title")).toBe("暂未收录可确认的队徽");
  expect(disc.style.backgroundColor).toBe("rgb(29, 78, 216)");
  expect(container.querySelector("img")).toBeNull();
});

test("a crest that fails to load gives way to the disc until another crest is meant", () => {
  const { container, rerender } = render(<TeamName name="Cardiff" league="x" />);
  fireEvent.error(container.querySelector("img")!);
  expect(container.querySelector("img")).toBeNull();
  expect(container.querySelector(".team-badge")!.textContent).toBe("C");
  // Another league, same crest: still not asked for again.
  rerender(<TeamName name="Cardiff" league="y" />);
  expect(container.querySelector("img")).toBeNull();
  rerender(<TeamName name="Arsenal" league="y" />);
  expect(container.querySelector("img")!.getAttribute("src")).toBe("/team-badges/7190.png");
});
