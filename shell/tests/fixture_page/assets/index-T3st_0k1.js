document.getElementById("root").textContent = "fixture page";
