// The bounds of the game's pictures as the browser measures them, by a digest of each picture's
// text (see QS.loadSvg). Written by scripts/svg_bounds.js: do not edit.
QS.shippedBounds = {
  "/assets/BackGroundImg.svg": {"d":"39131b5a.11037","b":[0,0,599,519]},
  "/assets/MultiplayerBtn.svg": {"d":"58302d25.3269","b":[42,42,1516,356]},
  "/assets/PowerBtn.svg": {"d":"5a8e0a35.1295","b":[40,40,300,300]},
  "/assets/SelectSnakeBtn.svg": {"d":"5d5f0342.4716","b":[18,18,244,184]},
  "/assets/Select_arrowBtn.svg": {"d":"e8ec1637.4997","b":[23,23,654,544]},
  "/assets/Select_joystickBtn.svg": {"d":"5dee4dfb.5370","b":[23,23,654,544]},
  "/assets/SinglePlayerBtn.svg": {"d":"cb32d49f.3341","b":[42,42,1516,356]},
  "/assets/TitleLogo.svg": {"d":"5f051391.27116","b":[46,26,942,250]},
  "/assets/settingsBtn.svg": {"d":"7b280a40.2491","b":[40,32,260,260]},
};
